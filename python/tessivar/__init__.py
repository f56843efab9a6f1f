"""Tessivar for Python: thermal camera files, temperatures and pseudo-colour.

Open a file, get its raw counts and temperatures as numpy arrays, and render
it with the Tessivar colour engine (palettes, AGC, isotherm alarms, colour
bar, noise reduction) exactly as the ``tessivar`` tool does::

    import tessivar
    f = tessivar.open("ir_2412.jpg")
    f.raw                    # (480, 640) uint16, the camera's counts
    f.celsius                # (480, 640) float32, degrees Celsius
    rgb = tessivar.colorize(f.raw, calibration=f, palette="iron",
                            span=(20, 35), unit="C", alarms=[("above", 31)])

Sequences are lazy: ``len(seq)``, ``seq[i]`` and iteration decode one frame
at a time. ``tessivar.Engine`` keeps one engine for a stream of frames;
``tessivar.batch.render`` renders many files in local processes or on a Dask
cluster.

Errors: ``tessivar.FileError`` (a file that cannot be read; ``.path`` and
``.reason``), ``tessivar.EngineError`` (the engine refused; ``.code`` and
``.reason``), both subclasses of ``tessivar.Error``. Bad options raise
``ValueError``, arrays of the wrong dtype ``TypeError`` and of the wrong shape
or layout ``ValueError``; nothing is cast silently.
"""

from __future__ import annotations

import datetime as _datetime
import operator as _operator
import os as _os
import re as _re
import warnings as _warnings

import numpy as _np
from dataclasses import dataclass as _dataclass

from . import _tessivar
from ._tessivar import (
    RAW_LEVELS,
    EngineError,
    Error,
    FileError,
    Rendering,
    dew_point,
    palette_names,
    palette_rgb,
    materials,
    result_text,
)

__all__ = [
    "open", "File", "Frame", "Engine", "Rendering", "colorize", "celsius", "temperatures", "raw_from_celsius",
    "palette_names", "palette_rgb", "dew_point", "result_text", "Error", "EngineError", "FileError",
    "RAW_LEVELS", "batch", "materials", "Photo", "Measurement", "measure", "spot", "box", "ellipse", "polygon", "line",
    "delta_t",
]

__version__ = "1.0.0"

# Radiometric settings that open() takes, and the calibration entry each sets.
_OVERRIDES = {
    "emissivity": "emissivity",
    "distance": "distance",
    "reflected_temp": "reflected_temp",
    "atmospheric_temp": "atmospheric_temp",
    "humidity": "humidity",
    "window_temp": "window_temp",
    "window_transmission": "window_transmission",
}


def open(path, *, raw_size=None, params=None, materials=None, **radiometry) -> "File":  # noqa: A001 - the usual name
    """Opens a thermal file: radiometric JPEG, ``.seq`` sequence or FFF record,
    16-bit TIFF, PNG or PGM, or headerless little-endian 16-bit raw with
    ``raw_size=(width, height)`` (a file of several frames is a sequence).
    ``path`` is a file name or a binary file-like object (``io.BytesIO``, an
    open file), which is read whole.

    Radiometric keywords override the file's calibration for temperatures
    and for thresholds in degrees Celsius: ``emissivity`` (0..1],
    ``distance`` (m), ``reflected_temp`` (C), ``atmospheric_temp`` (C),
    ``humidity`` (%), ``window_temp`` (C), ``window_transmission`` (0..1].

    ``params`` names a parameter file, as the tool's ``--params``: CSV (a
    header naming ``file`` and any of emissivity, reflected, distance,
    atm-temp, atm-humidity, window-temp, window-trans, material) or JSON (an
    array of such objects). Its rows whose pattern matches the path (as
    given, or its file name) set their values over the keywords'.
    ``materials`` names a material file (``NAME,EMISSIVITY`` lines) whose
    names the parameter file and the frames' regions may use, besides the
    built-in ones (``tessivar.materials()``).

    Raises FileNotFoundError for a missing file (parameter and material
    files too), FileError (naming the file and the fault, with the line of a
    bad parameter or material file) for one that cannot be read, and
    ValueError for ``raw_size`` on a file that has a header of its own or
    for parameter values on a file without calibration. Close the file
    with ``close()`` or a ``with`` block.
    """
    data = None
    if hasattr(path, "read"):
        data = path.read()
        if not isinstance(data, (bytes, bytearray, memoryview)):
            raise TypeError(f"a file-like object must be opened in binary mode, got {type(data).__name__} from read()")
        name = getattr(path, "name", None)
        path = _os.fsdecode(name) if isinstance(name, (str, bytes)) else f"<{type(path).__name__}>"
        data = bytes(data)
    else:
        path = _os.fsdecode(_os.fspath(path))
        if not _os.path.exists(path):
            raise FileNotFoundError(2, "no such file", path)
    overrides = {}
    for key, value in radiometry.items():
        if key not in _OVERRIDES:
            raise TypeError(f"open() got an unexpected keyword argument '{key}'")
        if value is not None:
            overrides[_OVERRIDES[key]] = value
    params = None if params is None else _os.fspath(params)
    materials = None if materials is None else _os.fspath(materials)
    source = (path, data, raw_size, overrides, params, materials)
    f = File(_tessivar._File(path, data, raw_size, overrides, params, materials), source)
    if f.damage:
        _warnings.warn(f"{path}: {f.damage}; {len(f)} complete frame(s) kept", UserWarning, stacklevel=2)
    return f


def _reopen(path, data, raw_size, overrides, params=None, materials=None):
    # Unpickling a File: opened again from its name (or its bytes), with its
    # parameter and material files; a damage warning was given when it was
    # first opened.
    with _warnings.catch_warnings():
        _warnings.simplefilter("ignore")
        source = (path, data, raw_size, overrides, params, materials)
        return File(_tessivar._File(path, data, raw_size, overrides, params, materials), source)


@_dataclass(frozen=True)
class Measurement:
    """Statistics of a spot, a box, an ellipse, a polygon, a line or a whole
    frame, as the tool reports them. Raw values are the file's counts; the
    ``*_celsius`` values (None without a calibration, NaN where it has no
    answer) follow the radiometry, and the mean and standard deviation of
    the temperatures are those of the pixels' temperatures. ``count`` is the
    number of pixels measured, ``std`` their standard deviation (over the
    pixels, numpy's default ddof=0). ``region`` is the bounding box of the
    measured pixels. Positions are (x, y) frame pixels, the first (row by
    row) holding the extreme. A line's ``profile`` lists (x, y, raw,
    celsius) along it; other regions have an empty one. ``undefined`` is
    the number of measured pixels without a temperature (left out of the
    temperatures; measuring warns when there are any)."""

    region: tuple  # (x, y, width, height)
    count: int
    min: int
    max: int
    mean: float
    std: float
    min_at: tuple
    max_at: tuple
    min_celsius: float | None
    max_celsius: float | None
    mean_celsius: float | None
    std_celsius: float | None
    profile: list
    undefined: int = 0

    @property
    def hot(self):
        """(x, y) of the hot spot (the maximum)."""
        return self.max_at

    @property
    def cold(self):
        """(x, y) of the cold spot (the minimum)."""
        return self.min_at


def _measure(raw, kind, values, average=1, calibration=None, emissivity=None, reflected_temp=None, material=None,
             materials=None):
    cal = _calibration_dict(calibration)
    if materials is not None:
        materials = _os.fspath(materials)
    m = Measurement(**_tessivar._measure(raw, kind, [float(v) for v in values], average, cal, emissivity,
                                         reflected_temp, material, materials))
    if m.undefined:
        _warn_undefined(m.undefined, m.count, cal)
    return m


def _warn_undefined(undefined, pixels, calibration):
    """Warns in the host's words of pixels without a temperature."""
    _warnings.warn(_tessivar._temperature_note(int(undefined), int(pixels), calibration), UserWarning, stacklevel=4)


def measure(raw, region=None, *, calibration=None, emissivity=None, reflected_temp=None, material=None,
            materials=None) -> Measurement:
    """Measures a uint16 frame: region is a spot (x, y), a box (x, y, width,
    height) or None for the whole frame (its hot and cold spots). With a
    calibration (a File or dict) temperatures are given too. A region
    reaching outside the frame raises ValueError.

    emissivity, reflected_temp (C) and material (a name in
    ``tessivar.materials(materials)``; materials names a material file) are
    the region's own values over the calibration's, as the tool's
    ``--box X,Y,W,H:emissivity=E:reflected=T`` and ``:material=NAME``;
    material and emissivity exclude each other, and they need a
    calibration. Bad values raise ValueError with the tool's message."""
    own = dict(emissivity=emissivity, reflected_temp=reflected_temp, material=material, materials=materials)
    if region is None:
        return _measure(raw, "frame", [], calibration=calibration, **own)
    region = list(region)
    if len(region) not in (2, 4):
        raise ValueError("a region is a spot (x, y) or a box (x, y, width, height)")
    return _measure(raw, "spot" if len(region) == 2 else "box", region, calibration=calibration, **own)


def spot(raw, x: int, y: int, *, average: int = 1, calibration=None, emissivity=None, reflected_temp=None,
         material=None, materials=None) -> Measurement:
    """The spot meter at frame pixel (x, y): its value is min == max == mean.
    With average=N (odd) the mean is over the N x N square centred on the
    spot, cut at the frame's edges. Region values as for measure()."""
    return _measure(raw, "spot", (x, y), average, calibration, emissivity, reflected_temp, material, materials)


def box(raw, x: int, y: int, width: int, height: int, *, calibration=None, emissivity=None, reflected_temp=None,
        material=None, materials=None) -> Measurement:
    """Minimum, maximum (and where) and mean of a box of frame pixels.
    Region values as for measure()."""
    return _measure(raw, "box", (x, y, width, height), 1, calibration, emissivity, reflected_temp, material,
                    materials)


def ellipse(raw, x: int, y: int, width: int, height: int, *, calibration=None, emissivity=None,
            reflected_temp=None, material=None, materials=None) -> Measurement:
    """The pixels whose centres lie inside the ellipse inscribed in the box.
    Region values as for measure()."""
    return _measure(raw, "ellipse", (x, y, width, height), 1, calibration, emissivity, reflected_temp, material,
                    materials)


def polygon(raw, vertices, *, calibration=None, emissivity=None, reflected_temp=None, material=None,
            materials=None) -> Measurement:
    """The pixels whose centres lie inside the polygon (even-odd rule);
    vertices are (x, y) points in frame coordinates, pixel (i, j) covering
    [i, i+1) x [j, j+1). Region values as for measure()."""
    return _measure(raw, "polygon", [c for v in vertices for c in v], 1, calibration, emissivity, reflected_temp,
                    material, materials)


def delta_t(m: Measurement, reference: Measurement, which: str = "max", reference_which: str = "mean"):
    """Temperature difference of a measurement against a reference (another
    spot or region): m's ``which`` value ('min', 'max' or 'mean') minus the
    reference's ``reference_which`` value. Returns (raw, celsius); celsius is
    None unless both have temperatures."""
    import dataclasses
    return _tessivar._delta_t(dataclasses.asdict(m), which, dataclasses.asdict(reference), reference_which)


def line(raw, x0: int, y0: int, x1: int, y1: int, *, calibration=None) -> Measurement:
    """The profile between the centres of two pixels (one sample per step of
    the longer axis, the nearest pixel) and its statistics."""
    return _measure(raw, "line", (x0, y0, x1, y1), calibration=calibration)


@_dataclass(frozen=True)
class Photo:
    """The visible camera's photo that a camera record carries, as the
    camera stored it: ``format`` 'jpeg' or 'png' (``data`` is the whole
    file) or 'raw' (other data, ``data`` its bytes with the size the entry
    declares, in the entry's byte order). ``width`` and ``height`` come from
    the JPEG's or PNG's own header."""

    format: str
    width: int
    height: int
    little_endian: bool
    data: bytes
    source: str = ""  # the file the photo came from

    def __repr__(self):
        return f"<tessivar.Photo {self.format} {self.width}x{self.height}, {len(self.data)} bytes>"

    def save(self, path):
        """Writes the photo as stored, atomically; the name's extension must be
        the format's (.jpg, .png, .raw) and the file may not be the one the
        photo came from (ValueError)."""
        _tessivar._save_photo(_os.fspath(path), self.format, self.data, self.source)

    def to_pil(self):
        """The photo as a Pillow image (a JPEG or PNG photo; ValueError for raw
        data, whose pixel layout the file does not say). Needs Pillow (Debian:
        python3-pil), which tessivar does not otherwise require."""
        if self.format == "raw":
            raise ValueError(f"{self.source}: the photo is raw data of no known pixel layout; its bytes are in .data")
        try:
            from PIL import Image
        except ImportError as e:
            raise ImportError("Photo.to_pil() needs Pillow (Debian: python3-pil; pip: pillow)") from e
        import io

        image = Image.open(io.BytesIO(self.data))
        image.load()
        return image

    def to_array(self):
        """The photo as a (height, width, 3) uint8 RGB array, through to_pil()."""
        import numpy as np

        return np.asarray(self.to_pil().convert("RGB"))


def _photo(native, index, path):
    p = native.photo(index)
    if p is None:
        return None
    fmt, width, height, little_endian, data = p
    return Photo(fmt, width, height, little_endian, data, path)


class Frame:
    """One frame of a file, decoded when first asked for."""

    __slots__ = ("file", "index", "_raw")

    def __init__(self, file: "File", index: int):
        self.file = file
        self.index = index
        self._raw = None

    def __reduce__(self):
        # The file travels by name (or bytes); the frame is read again there.
        return (Frame, (self.file, self.index))

    @property
    def raw(self):
        """The frame's raw counts, (height, width) uint16, as the file stores them."""
        if self._raw is None:
            self._raw = self.file._f.raw(self.index)
        return self._raw

    @property
    def celsius(self):
        """Object temperatures in degrees Celsius, (height, width) float32 (NaN
        where the calibration has no answer), with the file's radiometry and
        the overrides given to open. Raises ValueError for a file without
        calibration."""
        return self.temperatures("C")

    @property
    def time(self):
        """When the frame was taken, from its camera record: a timezone-aware
        ``datetime`` in the camera's local time (millisecond precision), or
        None when the file records no time (plain TIFF, PNG, PGM, raw)."""
        t = self.file._f.frame_time(self.index)
        if t is None:
            return None
        unix_ms, offset = t
        zone = _datetime.timezone(_datetime.timedelta(minutes=offset))
        return _datetime.datetime.fromtimestamp(unix_ms // 1000, zone) + _datetime.timedelta(milliseconds=unix_ms % 1000)

    @property
    def photo(self):
        """The visible photo of this frame's camera record (a Photo), or None
        when it carries none; FileError when the record's photo entry is
        damaged (the frame itself stays readable)."""
        return _photo(self.file._f, self.index, self.file.path)

    def temperatures(self, unit: str = "C", *, emissivity=None):
        """Object temperatures in 'C', 'K' or 'F', (height, width) float32.
        emissivity: None (the file's, with the overrides given to open) or a
        float32/float64 array of the frame's shape, one value in (0, 1] per
        pixel (e.g. a map of the materials in view)."""
        if self.file._f.calibration is None:
            raise ValueError(f"{self.file.path}: the file has no temperature calibration")
        return temperatures(self.raw, self.file._f.calibration, unit, emissivity=emissivity)

    def measure(self, region=None, *, emissivity=None, reflected_temp=None, material=None) -> Measurement:
        """Spot (x, y), box (x, y, width, height) or, with None, the whole
        frame with its hot and cold spots; temperatures from the file's
        calibration (with the overrides and parameter file given to open).
        The region's own values as for tessivar.measure(); material names
        are the built-in ones and those of the material file given to open."""
        return measure(self.raw, region, calibration=self.file.calibration, emissivity=emissivity,
                       reflected_temp=reflected_temp, material=material, materials=self.file._materials)

    def spot(self, x: int, y: int, *, emissivity=None, reflected_temp=None, material=None) -> Measurement:
        """The spot meter at frame pixel (x, y); region values as for measure()."""
        return self.measure((x, y), emissivity=emissivity, reflected_temp=reflected_temp, material=material)

    def box(self, x: int, y: int, width: int, height: int, *, emissivity=None, reflected_temp=None,
            material=None) -> Measurement:
        """Minimum, maximum (and where) and mean of a box of frame pixels;
        region values as for measure()."""
        return self.measure((x, y, width, height), emissivity=emissivity, reflected_temp=reflected_temp,
                            material=material)

    def save_temperatures(self, path, unit: str = "C"):
        """Writes every pixel's temperature as the tool's --temperatures does:
        a 32-bit float TIFF (.tif/.tiff) or CSV (.csv) with the file's
        metadata, written atomically. A TIFF also carries the source's EXIF
        and XMP (GPS position, altitude, attitude, capture time, camera, focal
        length) as the tool's does; a file without a GPS position is warned
        about once (UserWarning)."""
        path = _os.fspath(path)
        f = self.file
        data = f._source[1] if f._source is not None else None
        placed = f._f.save_temperatures(self.index, path, unit, data)
        if not placed and path.lower().endswith((".tif", ".tiff")) and not f._gps_said:
            f._gps_said = True
            _warnings.warn(f"{f.path} has no GPS position; its temperature TIFFs are not georeferenced", UserWarning,
                           stacklevel=2)

    def __repr__(self):
        return f"<tessivar.Frame {self.index} of {self.file.path!r}>"


class File:
    """An opened thermal file (see ``tessivar.open``). Indexable and iterable
    over its frames; ``raw``, ``celsius`` are those of the first frame."""

    def __init__(self, native, source=None):
        self._f = native
        self._gps_said = False  # the missing position was warned about
        # How to open it again: (path, bytes or None, raw_size, overrides,
        # parameter file, material file).
        self._source = source

    def __reduce__(self):
        if self._source is None:
            raise TypeError("this File cannot be pickled (it was not made by tessivar.open)")
        return (_reopen, self._source)

    def close(self):
        """Closes the file: its frames can no longer be read (ValueError);
        size, format, calibration and metadata stay available. Safe to call
        more than once."""
        self._f.close()

    @property
    def closed(self) -> bool:
        """True once close() was called."""
        return self._f.closed

    @property
    def _materials(self):
        # The material file given to open, for the regions of its frames.
        return self._source[5] if self._source is not None and len(self._source) > 5 else None

    path = property(lambda self: self._f.path, doc="The file's path.")
    format = property(lambda self: self._f.format, doc="The format found, e.g. 'radiometric JPEG'.")
    width = property(lambda self: self._f.width, doc="Frame width in pixels.")
    height = property(lambda self: self._f.height, doc="Frame height in pixels.")

    @property
    def calibration(self):
        """The calibration (with the overrides given to open) as a dict, or None."""
        return self._f.calibration

    @property
    def gps(self):
        """The camera record's GPS position as a dict (latitude, longitude in
        degrees, north and east positive; altitude_m; map_datum), or None."""
        return self._f.gps

    @property
    def photo(self):
        """The visible camera's photo that the (first) camera record carries,
        as a Photo (``format``, ``width``, ``height``, ``data``; ``to_pil()``,
        ``to_array()`` and ``save()``), or None: files without camera
        records, and records without a photo, have none. Raises FileError for
        a damaged photo entry."""
        return _photo(self._f, 0, self.path)

    @property
    def damage(self) -> str:
        """What was wrong past the last complete frame of a damaged sequence or
        raw file ('' for a whole file); open() warns when it is not empty."""
        return self._f.damage

    @property
    def meta(self) -> dict:
        """What the file says about itself: path, format, size, frame count,
        damage, the calibration dict (None without one), the GPS position,
        the first frame's capture time (``time``, a datetime or None), the
        camera and lens models and the lens's horizontal field of view in
        degrees (None when the file does not say)."""
        cal = self.calibration or {}
        return {
            "path": self.path,
            "format": self.format,
            "width": self.width,
            "height": self.height,
            "frames": len(self),
            "damage": self.damage,
            "calibration": self.calibration,
            "gps": self.gps,
            "time": self[0].time if len(self) and not self.closed else None,
            "camera": cal.get("camera_model") or None,
            "lens": cal.get("lens_model") or None,
            "field_of_view": cal.get("field_of_view") or None,
        }

    def __len__(self):
        return len(self._f)

    def __getitem__(self, index):
        if isinstance(index, slice):
            return [Frame(self, i) for i in range(*index.indices(len(self)))]
        if not isinstance(index, int):
            index = _operator.index(index)
        n = len(self)
        if index < 0:
            index += n
        if not 0 <= index < n:
            raise IndexError(f"frame index out of range ({n} frames)")
        return Frame(self, index)

    def __iter__(self):
        for i in range(len(self)):
            yield Frame(self, i)

    @property
    def raw(self):
        """Raw counts of the first frame, (height, width) uint16."""
        return self._f.raw(0)

    @property
    def celsius(self):
        """Temperatures of the first frame in degrees Celsius, (height, width) float32."""
        return self._f.temperatures(0, "C")

    def raw_range(self):
        """(lowest, highest) raw count over every frame."""
        return self._f.raw_range()

    def engine(self, **options) -> "Engine":
        """An Engine for this file's frames, set up as the tool sets it up (the
        host's stream over the file): the raw mapping from the first frame's
        range, widened as frames leave it, or with ``span="all"`` from the
        range of every frame (read once ahead); the file's calibration (with
        the overrides given to open) for thresholds and labels in degrees
        Celsius. Render its frames with ``render(frame.raw)``. Options as for
        Engine; region material names come from the material file given to
        open unless ``materials=`` names another."""
        e = Engine.__new__(Engine)
        e._setup(self.width, self.height, None, None, self._with_materials(options), 4, file=self._f)
        return e

    def render(self, *, raw_range=None, **options):
        """Renders every frame (an iterator of Rendering), as ``tessivar
        render`` does with the same options: each frame is read once.
        raw_range=(LO, HI): the raw range the mapping and a span over the
        recording start from (a batch's survey range), nothing read ahead."""
        e = Engine.__new__(Engine)
        e._setup(self.width, self.height, raw_range, None, self._with_materials(options), 4, file=self._f)
        with e:
            while True:
                r = _tessivar._next(e._e)
                if r is None:
                    return
                yield r

    def _with_materials(self, options):
        if self._materials is not None and options.get("materials") is None:
            return dict(options, materials=self._materials)
        return options

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __repr__(self):
        return f"<tessivar.File {self.path!r}: {self.format}, {self.width}x{self.height}, {len(self)} frame(s)>"


def _calibration_dict(calibration):
    if calibration is None:
        return None
    if isinstance(calibration, File):
        return calibration.calibration
    if isinstance(calibration, Frame):
        return calibration.file.calibration
    if not hasattr(calibration, "keys"):
        raise TypeError(f"calibration must be a File, a Frame or a dict (as File.calibration), "
                        f"got {type(calibration).__name__}")
    return dict(calibration)


def temperatures(raw, calibration, unit: str = "C", *, emissivity=None):
    """Temperatures in 'C', 'K' or 'F' (float32, NaN where there is no
    answer) of a uint16 raw array with a calibration: a File, or a dict as in
    ``File.meta['calibration']``. emissivity: None (the calibration's) or a
    float32/float64 array of raw's shape, one value in (0, 1] per pixel."""
    cal = _calibration_dict(calibration)
    if cal is None:
        raise ValueError("temperatures need a calibration")
    t = _tessivar.temperatures(raw, cal, unit, emissivity)
    undefined = int(_np.count_nonzero(_np.isnan(t)))
    if undefined:
        _warn_undefined(undefined, t.size, cal)
    return t


def raw_from_celsius(celsius: float, calibration) -> float:
    """The raw count (not rounded) that a temperature in degrees Celsius gives
    with a calibration (a File, a Frame or a dict); NaN at or below absolute
    zero."""
    cal = _calibration_dict(calibration)
    if cal is None:
        raise ValueError("raw_from_celsius needs a calibration")
    return _tessivar.raw_from_celsius(celsius, cal)


def celsius(raw, calibration):
    """Degrees Celsius of a uint16 raw array with a calibration (see temperatures)."""
    return temperatures(raw, calibration, "C")


class Engine:
    """A colour engine for a stream of frames of one size; it keeps its memory
    and its AGC state (``damping``) between frames. Use it as a context
    manager, or call close().

    Engine(width, height, *, raw_range=None, calibration=None, **options)

    raw_range: (low, high) raw counts of the whole stream when known, which
    choose the mapping into the engine's 14 bits and the span of
    ``span="all"`` (by default the first frame's range, widened as frames
    leave it, which restarts the AGC's damping); calibration: a File or
    calibration dict, needed for ``unit="C"`` and for labels in degrees
    Celsius.

    Options (the tool's render options):
      palette     built-in name (``palette_names()``) or (256, 3) uint8 colours
      agc         'linear' (default), 'heq' or 'plateau'; clip (percent per end,
                  linear), plateau (bin limit), damping (0..1, sequences)
      span        (LO, HI) fixed span, in raw counts or, with unit='C', degrees;
                  'all': the raw range of the whole stream (raw_range, or a
                  file's frames) for every frame, so a sequence's colours
                  hold still; 'camera': the display range saved in the
                  camera record; 'growing': the range seen so far (live)
      unit        'raw' (default) or 'C': the unit of span and alarm thresholds
      alarms      list of ('above', T), ('below', T), ('between', LO, HI), 'dew'
      alarm_colors  one per alarm: colour names, '#RRGGBB', palette names or
                  (256, 3) arrays; the others get distinct colours
      alarm_band  'solid' or 'stretched'; alarm_style 0 or 1
      air_temp, humidity, target_humidity   for the 'dew' alarm
      nr          noise-reduction strength 0..104
      scale       whole enlargement factor 1..16; or size=(width, height),
                  a whole multiple of the frame size
      palette_file  a palette file (256 lines R,G,B or a 256x1 PNG)
      raw_map     'auto', 'shift', 'offset' or 'rescale'
      alarm_exact True: alarms decided per pixel from its own value (the
                  engine otherwise decides on its smoothed 8-bit frame)
    What picture() and save_png() show besides, as the tool's options do:
      legend      'plain' (default) or 'report': five ticks in legend_unit
                  ('C', 'K' or 'F') and, below the picture, the scene's
                  minimum and maximum and each alarm's pixels and area
      spots       [(x, y), ...] frame pixels marked; boxes [(x, y, w, h), ...];
                  ellipses [(x, y, w, h), ...] inscribed in those boxes;
                  polygons [[(x, y), ...], ...] corners in frame coordinates.
                  Each may end with a dict of its own options, as the tool's
                  --box X,Y,W,H:emissivity=E:label=NAME: emissivity,
                  reflected_temp (C) or material; label (the name drawn
                  beside it, 1..24 letters, digits, '_' or '-'; as the
                  tool's, no two alike whatever the case, not 'atm', not
                  another region's default name such as Sp1); for a spot
                  average=N (the mean over the N x N square around it, N
                  odd). Rendering.spots, .boxes, .ellipses and .polygons
                  measure them; materials: a material file for the names
      profiles    [(x0, y0, x1, y1), ...] lines between pixel centres, drawn
                  as the tool's --profile; each may end with {"label": NAME}
      markers     True: the hot spot (+) and the cold spot (x) marked
      labels      True: every region's name beside it (its label, or Sp1,
                  Bx1, El1, Po1, Li1, ... by kind and order) and HOT, COLD by
                  the markers, as the tool's --labels; regions given a label
                  are labelled either way
    The options, their ranges and their messages are the host's settings
    table, shared with the tool and the GStreamer element. Bad options raise
    ValueError (TypeError for unknown names and values of the wrong type)
    at once.
    """

    def __init__(self, width: int, height: int, *, raw_range=None, calibration=None, **options):
        self._setup(width, height, raw_range, calibration, options, 4)

    def _setup(self, width, height, raw_range, calibration, options, stacklevel, file=None, check_now=True):
        # Warnings are given at stacklevel: the caller's line. file: the
        # native file whose frames the stream reads (File.engine, File.render).
        self._e = _tessivar._Engine(width, height, raw_range=raw_range, calibration=_calibration_dict(calibration),
                                    file=file, check_now=check_now, **options)
        self._warned = False
        if width % 2:
            _warnings.warn(f"the frame's width {width} is odd: the engine pairs pixels, so the picture leaves out "
                           f"the last column ({width - 1} wide)", UserWarning, stacklevel=stacklevel - 1)
        self._warn(stacklevel)

    def _warn(self, stacklevel):
        # Settings that work but are probably not what was meant (a bare
        # number outside a calibrated file's raw range, a clipped level),
        # once the mapping is chosen.
        if not self._warned and self._e.mapping is not None:
            self._warned = True
            for text in self.warnings:
                _warnings.warn(text, UserWarning, stacklevel=stacklevel)

    width = property(lambda self: self._e.width, doc="Output picture width (frame width, even, times scale).")
    height = property(lambda self: self._e.height, doc="Output picture height.")
    mapping = property(lambda self: self._e.mapping, doc="The raw mapping in words, once chosen.")
    dew_note = property(lambda self: self._e.dew_note, doc="The condensation check in words ('dew' alarm).")
    read_ahead = property(lambda self: self._e.read_ahead,
                          doc="What a file's stream read before its first frame, in words ('' when nothing).")
    frames_read = property(lambda self: self._e.frames_read, doc="Frames a file's stream has read so far.")
    @property
    def warnings(self):
        """Settings that work but are probably not what was meant, in words."""
        # The host words the fix in the tool's syntax (31C); here it is unit="C".
        return [_re.sub(r"for degrees Celsius write \S+$", 'for degrees Celsius pass unit="C" (with a calibration)', t)
                for t in self._e.warnings]

    def render(self, raw, *, order: str = "rgb", out=None, nv16_out=None) -> Rendering:
        """Renders one frame: raw is a C-contiguous (height, width) uint16 array
        of raw counts. Returns a Rendering (picture, legend, tables); out
        (height, width, 3) and nv16_out (2 * height, width) uint8 arrays are
        filled in place when given. The GIL is released while it works."""
        r = _tessivar._render(self._e, raw, order, out, nv16_out)
        self._warn(3)
        return r

    def colorize(self, raw, *, order: str = "rgb", out=None):
        """The picture of one frame as a (height, width, 3) uint8 array."""
        return self._colorize(raw, order, out, 3)

    def _colorize(self, raw, order, out, stacklevel):
        picture = _tessivar._colorize(self._e, raw, order, out)
        self._warn(stacklevel + 1)
        return picture

    def close(self):
        """Releases the engine's memory; further renders raise ValueError."""
        self._e.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False


def colorize(raw, *, calibration=None, order: str = "rgb", out=None, raw_range=None, **options):
    """Renders one uint16 frame and returns its picture as a (height, width, 3)
    uint8 array (``order='bgr'`` for OpenCV), or fills ``out``. Options as for
    Engine; ``calibration`` (a File or dict) for ``unit='C'``."""
    if hasattr(raw, "shape") and len(raw.shape) != 2:
        raise ValueError(f"raw must be a 2-D array (height, width), got shape {tuple(raw.shape)}")
    if not hasattr(raw, "shape"):
        raise TypeError(f"raw must be a numpy array of dtype uint16, got {type(raw).__name__}")
    if raw_range is None and options.get("span") == "all" and hasattr(raw, "min") and raw.size:
        # One frame is the whole recording.
        raw_range = (int(raw.min()), int(raw.max()))
    e = Engine.__new__(Engine)
    # The frame follows at once: the settings are checked on it.
    e._setup(raw.shape[1], raw.shape[0], raw_range, calibration, options, 4, check_now=False)
    with e:
        return e._colorize(raw, order, out, 3)


def _to_pil(self, bar: bool = False):
    """The picture as a Pillow image (mode RGB), as picture(bar) gives it:
    spots, boxes and markers drawn, the colour bar beside with bar=True.
    Needs Pillow (Debian: python3-pil), which tessivar does not otherwise
    require."""
    try:
        from PIL import Image
    except ImportError as e:
        raise ImportError("Rendering.to_pil() needs Pillow (Debian: python3-pil; pip: pillow)") from e
    return Image.fromarray(self.picture(bar=bar), "RGB")


def _rgb(self, order: str = "rgb", out=None):
    """The picture as (height, width, 3) uint8, order 'rgb' or 'bgr' (OpenCV);
    fills out when given."""
    return _tessivar._rgb(self, order, out)


def _nv16(self, out=None):
    """The engine's NV16 picture as (2 * height, width) uint8: the Y plane,
    then U,V interleaved; fills out when given."""
    return _tessivar._nv16(self, out)


Rendering.to_pil = _to_pil
# Called per frame: made without pybind11's dispatcher, which allocates on
# every call.
Rendering.rgb = _rgb
Rendering.nv16 = _nv16
Rendering.spots = property(
    lambda self: [Measurement(**m) for m in self._spots()],
    doc="Measurements of the spots given to the engine (spots=), in their order, each with its own values.")
Rendering.boxes = property(
    lambda self: [Measurement(**m) for m in self._boxes()],
    doc="Measurements of the boxes given to the engine (boxes=), in their order, each with its own values.")
Rendering.ellipses = property(
    lambda self: [Measurement(**m) for m in self._ellipses()],
    doc="Measurements of the ellipses given to the engine (ellipses=), in their order, each with its own values.")
Rendering.polygons = property(
    lambda self: [Measurement(**m) for m in self._polygons()],
    doc="Measurements of the polygons given to the engine (polygons=), in their order, each with its own values.")

from . import batch  # noqa: E402  (uses the names above)
