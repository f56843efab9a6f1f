"""Type stubs of the tessivar package (see the docstrings in the module)."""

import datetime
import os
from typing import IO, Any, Iterator, Literal, Mapping, Sequence, Union, overload

import numpy as np
import numpy.typing as npt

from . import batch as batch

__version__: str
RAW_LEVELS: int

# Names for the annotations only (the module has no such attributes).
_PathLike = Union[str, os.PathLike[str]]
_Calibration = Mapping[str, Any]
_CalibrationSource = Union["File", "Frame", _Calibration]
_Alarm = Union[Literal["dew"], tuple[str], tuple[str, float], tuple[str, float, float]]
_PaletteSpec = Union[str, npt.NDArray[np.uint8]]
_Order = Literal["rgb", "bgr"]
_TemperatureUnit = Literal["C", "K", "F"]
_Emissivity = Union[npt.NDArray[np.float32], npt.NDArray[np.float64], None]
_Region = Union[tuple[int, int], tuple[int, int, int, int]]
_RegionValues = Mapping[str, Union[float, str]]  # emissivity, reflected_temp, material, label; a spot's average

class Error(Exception):
    code: int | None
    reason: str
    path: str | None

class EngineError(Error): ...
class FileError(Error): ...

def result_text(code: int) -> str: ...
def materials(file: _PathLike | None = None) -> dict[str, float]: ...
def palette_names() -> list[str]: ...
def palette_rgb(name: str) -> npt.NDArray[np.uint8]: ...
def dew_point(air_temp: float, humidity: float, target_humidity: float = 100.0) -> float: ...
def celsius(raw: npt.NDArray[np.uint16], calibration: _CalibrationSource) -> npt.NDArray[np.float32]: ...
def temperatures(
    raw: npt.NDArray[np.uint16],
    calibration: _CalibrationSource,
    unit: _TemperatureUnit = "C",
    *,
    emissivity: _Emissivity = None,
) -> npt.NDArray[np.float32]: ...
def raw_from_celsius(celsius: float, calibration: _CalibrationSource) -> float: ...

class Rendering:
    def __init__(self, *args: Any, **kwargs: Any) -> None: ...  # made by Engine.render only
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    def rgb(self, order: _Order = "rgb", out: npt.NDArray[np.uint8] | None = None) -> npt.NDArray[np.uint8]: ...
    def nv16(self, out: npt.NDArray[np.uint8] | None = None) -> npt.NDArray[np.uint8]: ...
    @property
    def legend(self) -> npt.NDArray[np.uint8]: ...
    @property
    def lut(self) -> npt.NDArray[np.uint8]: ...
    @property
    def lut_yuv(self) -> npt.NDArray[np.uint32]: ...
    @property
    def gray_lut(self) -> npt.NDArray[np.uint8]: ...
    @property
    def labels(self) -> tuple[str, str, str]: ...
    def picture(self, bar: bool = True, order: _Order = "rgb") -> npt.NDArray[np.uint8]: ...
    def save_png(self, path: _PathLike, bar: bool = True) -> None: ...
    def to_pil(self, bar: bool = False) -> Any: ...  # a PIL.Image.Image
    @property
    def spots(self) -> list[Measurement]: ...
    @property
    def boxes(self) -> list[Measurement]: ...
    @property
    def ellipses(self) -> list[Measurement]: ...
    @property
    def polygons(self) -> list[Measurement]: ...

class Measurement:
    __match_args__ = (
        "region", "count", "min", "max", "mean", "std", "min_at", "max_at", "min_celsius", "max_celsius",
        "mean_celsius", "std_celsius", "profile", "undefined",
    )
    region: tuple[int, int, int, int]
    count: int
    min: int
    max: int
    mean: float
    std: float
    min_at: tuple[int, int]
    max_at: tuple[int, int]
    min_celsius: float | None
    max_celsius: float | None
    mean_celsius: float | None
    std_celsius: float | None
    profile: list[tuple[int, int, int, float | None]]
    undefined: int
    def __init__(
        self,
        region: tuple[int, int, int, int],
        count: int,
        min: int,
        max: int,
        mean: float,
        std: float,
        min_at: tuple[int, int],
        max_at: tuple[int, int],
        min_celsius: float | None,
        max_celsius: float | None,
        mean_celsius: float | None,
        std_celsius: float | None,
        profile: list[tuple[int, int, int, float | None]],
        undefined: int = ...,
    ) -> None: ...
    @property
    def hot(self) -> tuple[int, int]: ...
    @property
    def cold(self) -> tuple[int, int]: ...

def measure(
    raw: npt.NDArray[np.uint16],
    region: _Region | None = None,
    *,
    calibration: _CalibrationSource | None = None,
    emissivity: float | None = None,
    reflected_temp: float | None = None,
    material: str | None = None,
    materials: _PathLike | None = None,
) -> Measurement: ...
def spot(
    raw: npt.NDArray[np.uint16],
    x: int,
    y: int,
    *,
    average: int = 1,
    calibration: _CalibrationSource | None = None,
    emissivity: float | None = None,
    reflected_temp: float | None = None,
    material: str | None = None,
    materials: _PathLike | None = None,
) -> Measurement: ...
def ellipse(
    raw: npt.NDArray[np.uint16],
    x: int,
    y: int,
    width: int,
    height: int,
    *,
    calibration: _CalibrationSource | None = None,
    emissivity: float | None = None,
    reflected_temp: float | None = None,
    material: str | None = None,
    materials: _PathLike | None = None,
) -> Measurement: ...
def polygon(
    raw: npt.NDArray[np.uint16],
    vertices: list[tuple[float, float]],
    *,
    calibration: _CalibrationSource | None = None,
    emissivity: float | None = None,
    reflected_temp: float | None = None,
    material: str | None = None,
    materials: _PathLike | None = None,
) -> Measurement: ...
def delta_t(
    m: Measurement, reference: Measurement, which: str = "max", reference_which: str = "mean"
) -> tuple[float, float | None]: ...
def line(
    raw: npt.NDArray[np.uint16], x0: int, y0: int, x1: int, y1: int, *,
    calibration: _CalibrationSource | None = None,
) -> Measurement: ...
def box(
    raw: npt.NDArray[np.uint16],
    x: int,
    y: int,
    width: int,
    height: int,
    *,
    calibration: _CalibrationSource | None = None,
    emissivity: float | None = None,
    reflected_temp: float | None = None,
    material: str | None = None,
    materials: _PathLike | None = None,
) -> Measurement: ...

class Photo:
    __match_args__ = ("format", "width", "height", "little_endian", "data", "source")
    format: Literal["jpeg", "png", "raw"]
    width: int
    height: int
    little_endian: bool
    data: bytes
    source: str
    def __init__(
        self, format: str, width: int, height: int, little_endian: bool, data: bytes, source: str = ""
    ) -> None: ...
    def save(self, path: _PathLike) -> None: ...
    def to_pil(self) -> Any: ...  # a PIL.Image.Image (Pillow is optional)
    def to_array(self) -> npt.NDArray[np.uint8]: ...

class Frame:
    file: File
    index: int
    def __init__(self, file: File, index: int) -> None: ...
    @property
    def raw(self) -> npt.NDArray[np.uint16]: ...
    @property
    def celsius(self) -> npt.NDArray[np.float32]: ...
    @property
    def time(self) -> datetime.datetime | None: ...
    @property
    def photo(self) -> Photo | None: ...
    def temperatures(
        self, unit: _TemperatureUnit = "C", *, emissivity: _Emissivity = None
    ) -> npt.NDArray[np.float32]: ...
    def save_temperatures(self, path: _PathLike, unit: _TemperatureUnit = "C") -> None: ...
    def measure(
        self,
        region: _Region | None = None,
        *,
        emissivity: float | None = None,
        reflected_temp: float | None = None,
        material: str | None = None,
    ) -> Measurement: ...
    def spot(
        self, x: int, y: int, *, emissivity: float | None = None, reflected_temp: float | None = None,
        material: str | None = None,
    ) -> Measurement: ...
    def box(
        self, x: int, y: int, width: int, height: int, *, emissivity: float | None = None,
        reflected_temp: float | None = None, material: str | None = None,
    ) -> Measurement: ...

class File:
    def __init__(self, native: Any, source: tuple[Any, ...] | None = None) -> None: ...  # made by open()
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    @property
    def path(self) -> str: ...
    @property
    def format(self) -> str: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def calibration(self) -> dict[str, Any] | None: ...
    @property
    def gps(self) -> dict[str, Any] | None: ...
    @property
    def photo(self) -> Photo | None: ...
    @property
    def damage(self) -> str: ...
    @property
    def meta(self) -> dict[str, Any]: ...
    @property
    def raw(self) -> npt.NDArray[np.uint16]: ...
    @property
    def celsius(self) -> npt.NDArray[np.float32]: ...
    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> Frame: ...
    @overload
    def __getitem__(self, index: slice) -> list[Frame]: ...
    def __iter__(self) -> Iterator[Frame]: ...
    def raw_range(self) -> tuple[int, int]: ...
    def engine(self, **options: Any) -> Engine: ...
    def render(self, *, raw_range: tuple[int, int] | None = None, **options: Any) -> Iterator[Rendering]: ...
    def __enter__(self) -> File: ...
    def __exit__(self, *exc: object) -> bool: ...

def open(
    path: _PathLike | IO[bytes],
    *,
    raw_size: tuple[int, int] | None = None,
    params: _PathLike | None = None,
    materials: _PathLike | None = None,
    emissivity: float | None = None,
    distance: float | None = None,
    reflected_temp: float | None = None,
    atmospheric_temp: float | None = None,
    humidity: float | None = None,
    window_temp: float | None = None,
    window_transmission: float | None = None,
) -> File: ...

class Engine:
    def __init__(
        self,
        width: int,
        height: int,
        *,
        raw_range: tuple[int, int] | None = None,
        calibration: _CalibrationSource | None = None,
        palette: _PaletteSpec = "iron",
        agc: Literal["linear", "heq", "plateau"] = "linear",
        clip: float = 0,
        plateau: float = 0,
        damping: float = 0,
        span: tuple[float, float] | Literal["all", "camera", "growing", "frame"] | None = None,
        unit: Literal["raw", "C"] = "raw",
        alarms: Sequence[_Alarm] = (),
        alarm_colors: Sequence[_PaletteSpec] = (),
        alarm_band: Literal["solid", "stretched"] = "solid",
        alarm_style: Literal[0, 1] | None = None,
        air_temp: float | None = None,
        humidity: float | None = None,
        target_humidity: float = 100,
        nr: int = 0,
        scale: int | None = None,
        size: tuple[int, int] | None = None,
        raw_map: Literal["auto", "shift", "offset", "rescale"] = "auto",
        palette_file: _PathLike | None = None,
        legend: Literal["plain", "report"] = "plain",
        legend_unit: _TemperatureUnit = "C",
        spots: Sequence[Union[tuple[int, int], tuple[int, int, _RegionValues]]] = (),
        boxes: Sequence[Union[tuple[int, int, int, int], tuple[int, int, int, int, _RegionValues]]] = (),
        materials: _PathLike | None = None,
        ellipses: Sequence[Union[tuple[int, int, int, int], tuple[int, int, int, int, _RegionValues]]] = (),
        polygons: Sequence[Sequence[Union[tuple[int, int], _RegionValues]]] = (),
        profiles: Sequence[Union[tuple[int, int, int, int], tuple[int, int, int, int, Mapping[str, str]]]] = (),
        labels: bool = False,
        markers: bool = False,
        alarm_exact: bool = False,
    ) -> None: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def mapping(self) -> str | None: ...
    @property
    def dew_note(self) -> str: ...
    @property
    def read_ahead(self) -> str: ...
    @property
    def frames_read(self) -> int: ...
    @property
    def warnings(self) -> list[str]: ...
    def render(
        self,
        raw: npt.NDArray[np.uint16],
        *,
        order: _Order = "rgb",
        out: npt.NDArray[np.uint8] | None = None,
        nv16_out: npt.NDArray[np.uint8] | None = None,
    ) -> Rendering: ...
    def colorize(
        self, raw: npt.NDArray[np.uint16], *, order: _Order = "rgb", out: npt.NDArray[np.uint8] | None = None
    ) -> npt.NDArray[np.uint8]: ...
    def close(self) -> None: ...
    def __enter__(self) -> Engine: ...
    def __exit__(self, *exc: object) -> bool: ...

def colorize(
    raw: npt.NDArray[np.uint16],
    *,
    calibration: _CalibrationSource | None = None,
    order: _Order = "rgb",
    out: npt.NDArray[np.uint8] | None = None,
    raw_range: tuple[int, int] | None = None,
    **options: Any,
) -> npt.NDArray[np.uint8]: ...
