import os
from typing import Any, Iterable, Union

_PathLike = Union[str, os.PathLike[str]]

class BatchResult:
    __match_args__ = ("written", "failures", "warnings", "survey")
    written: dict[str, list[str]]
    failures: dict[str, str]
    warnings: dict[str, list[str]]
    survey: tuple[int, int] | None
    def __init__(
        self,
        written: dict[str, list[str]] = ...,
        failures: dict[str, str] = ...,
        warnings: dict[str, list[str]] = ...,
        survey: tuple[int, int] | None = ...,
    ) -> None: ...
    @property
    def ok(self) -> bool: ...

def render_file(
    path: str, out_dir: str, options: dict[str, Any] | None = None
) -> tuple[str, list[str] | None, str | None, list[str]]: ...
def render(
    paths: Iterable[_PathLike],
    out_dir: _PathLike,
    *,
    client: Any = None,
    scheduler: str | None = None,
    processes: int | None = None,
    progress: bool | None = None,
    bar: bool = True,
    raw_size: tuple[int, int] | None = None,
    params: _PathLike | None = None,
    materials: _PathLike | None = None,
    **options: Any,
) -> BatchResult: ...
