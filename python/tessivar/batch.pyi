import os
from typing import Any, Iterable, Union

PathLike = Union[str, os.PathLike[str]]

class BatchResult:
    written: dict[str, list[str]]
    failures: dict[str, str]
    @property
    def ok(self) -> bool: ...

def render_file(
    path: str, out_dir: str, options: dict[str, Any] | None = None
) -> tuple[str, list[str] | None, str | None]: ...
def render(
    paths: Iterable[PathLike],
    out_dir: PathLike,
    *,
    client: Any = None,
    scheduler: str | None = None,
    processes: int | None = None,
    progress: bool | None = None,
    bar: bool = True,
    raw_size: tuple[int, int] | None = None,
    **options: Any,
) -> BatchResult: ...
