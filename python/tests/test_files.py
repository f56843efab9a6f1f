"""Opening files: the formats, temperatures against the sample data's known
values, radiometric overrides, lazy sequences and broken files."""

import os
import pickle
import warnings

import numpy as np
import pytest

import tessivar
from conftest import data_file, run_tool, scene, write_pgm


def read_float_tiff(path):
    """The samples of a one-strip, uncompressed little-endian float TIFF."""
    data = open(path, "rb").read()
    assert data[:4] == b"II*\0"
    ifd = int.from_bytes(data[4:8], "little")
    tags = {}
    for k in range(int.from_bytes(data[ifd:ifd + 2], "little")):
        e = data[ifd + 2 + 12 * k: ifd + 14 + 12 * k]
        tags[int.from_bytes(e[:2], "little")] = int.from_bytes(e[8:12], "little")
    w, h, offset = tags[256], tags[257], tags[273]
    return np.frombuffer(data, "<f4", w * h, offset).reshape(h, w)


def test_jpeg_raw_meta_and_calibration(jpeg):
    f = tessivar.open(jpeg)
    assert (f.width, f.height, len(f)) == (640, 480, 1)
    raw = f.raw
    assert raw.dtype == np.uint16 and raw.shape == (480, 640) and raw.flags.c_contiguous
    assert (int(raw.min()), int(raw.max())) == (17917, 20218)
    assert raw.mean() == pytest.approx(18899.35, abs=0.01)
    # The same frame as the extracted TIFF.
    np.testing.assert_array_equal(raw, tessivar.open(data_file("ir_2412_raw.tif")).raw)
    meta = f.meta
    assert meta["format"] == "radiometric JPEG" and meta["frames"] == 1
    cal = meta["calibration"]
    assert cal["planck_r1"] == pytest.approx(21106.77, rel=1e-6)
    assert cal["planck_b"] == 1501 and cal["planck_o"] == -7340
    assert cal["emissivity"] == pytest.approx(0.95) and cal["distance"] == pytest.approx(1.0)


@pytest.mark.parametrize("raw_value, celsius", [(17917, 22.7), (18899, 28.2), (20218, 35.1)])
def test_celsius_matches_the_sample_values(jpeg, raw_value, celsius):
    # The data's values leave the atmosphere out: distance 0.
    f = tessivar.open(jpeg, distance=0)
    t = f.celsius
    assert t.dtype == np.float32 and t.shape == (480, 640)
    where = np.argwhere(f.raw == raw_value)[0]
    assert t[tuple(where)] == pytest.approx(celsius, abs=0.05)
    assert tessivar.raw_from_celsius(float(t[tuple(where)]), f.calibration) == pytest.approx(raw_value, abs=0.1)


def test_emissivity_override_changes_temperatures_and_thresholds(jpeg):
    plain, black = tessivar.open(jpeg), tessivar.open(jpeg, emissivity=1.0, reflected_temp=20)
    assert black.calibration["emissivity"] == 1.0
    hot = plain.raw == 20218
    # Above the reflected temperature a lower emissivity means a hotter object.
    assert plain.celsius[hot][0] > black.celsius[hot][0] + 0.2
    # Thresholds in degrees follow the override too.
    a = tessivar.colorize(plain.raw, calibration=plain, alarms=[("above", 33)], unit="C")
    b = tessivar.colorize(black.raw, calibration=black, alarms=[("above", 33)], unit="C")
    assert not np.array_equal(a, b)


@pytest.mark.parametrize("tool_args, overrides", [
    ([], {}),
    (["--emissivity", "0.8", "--distance", "12", "--atm-temp", "30", "--atm-humidity", "85",
      "--reflected", "5", "--window-temp", "15", "--window-trans", "0.9"],
     dict(emissivity=0.8, distance=12, atmospheric_temp=30, humidity=85, reflected_temp=5, window_temp=15,
          window_transmission=0.9)),
])
def test_temperatures_are_the_tools_export(jpeg, tmp_path, tool_args, overrides):
    run_tool("render", jpeg, "--temperatures", tmp_path / "t.tif", *tool_args)
    f = tessivar.open(jpeg, **overrides)
    np.testing.assert_array_equal(f.celsius, read_float_tiff(tmp_path / "t.tif"))
    f[0].save_temperatures(tmp_path / "ours.tif")
    assert (tmp_path / "ours.tif").read_bytes() == (tmp_path / "t.tif").read_bytes()
    np.testing.assert_allclose(f[0].temperatures("K"), f.celsius + 273.15, rtol=1e-6)


@pytest.mark.parametrize("kwargs, words", [
    ({"emissivity": 0}, "emissivity"),
    ({"emissivity": 1.5}, "emissivity"),
    ({"humidity": 120}, "humidity"),
    ({"distance": -1}, "distance"),
    ({"reflected_temp": -300}, "absolute zero"),
    ({"window_transmission": 0}, "window_transmission"),
])
def test_bad_radiometric_overrides(jpeg, kwargs, words):
    with pytest.raises(ValueError, match=words):
        tessivar.open(jpeg, **kwargs)


def test_sequence_is_lazy_indexable_and_iterable(seq):
    s = tessivar.open(seq)
    assert len(s) == 2 and s.meta["frames"] == 2
    first = s[0].raw
    np.testing.assert_array_equal(first, tessivar.open(data_file("sample_seq_frame0_raw.tif")).raw)
    assert (int(first.min()), int(first.max())) == (17220, 20817)
    np.testing.assert_array_equal(s[-1].raw, s[1].raw)
    assert not np.array_equal(s[0].raw, s[1].raw)
    frames = list(s)
    assert [fr.index for fr in frames] == [0, 1]
    assert [fr.index for fr in s[::-1]] == [1, 0]
    assert s[1].celsius.shape == (480, 640)
    with pytest.raises(IndexError):
        s[2]


def test_headerless_raw_sequence(tmp_path):
    frames = [scene(64, 48, seed=k) for k in range(3)]
    path = tmp_path / "clip.raw"
    np.concatenate([f.astype("<u2").ravel() for f in frames]).tofile(path)
    s = tessivar.open(path, raw_size=(64, 48))
    assert len(s) == 3 and s.meta["calibration"] is None
    for k, fr in enumerate(s):
        np.testing.assert_array_equal(fr.raw, frames[k])
    with pytest.raises(ValueError, match="calibration"):
        s[0].celsius
    with pytest.raises(ValueError, match="calibration"):
        tessivar.open(path, raw_size=(64, 48), emissivity=0.9)
    assert s.damage == ""
    # A size that leaves a partial frame: the complete ones, and a warning.
    with pytest.warns(UserWarning, match="clip.raw"):
        cut = tessivar.open(path, raw_size=(100, 48))
    assert len(cut) == 1 and cut.damage and cut.meta["damage"] == cut.damage
    np.testing.assert_array_equal(cut[0].raw.ravel(), np.concatenate([f.ravel() for f in frames])[:4800])
    with pytest.raises(tessivar.FileError, match="clip.raw"):
        tessivar.open(path, raw_size=(400, 400))


def _truncated_jpeg(tmp_path):
    src = data_file("ir_2412.jpg")
    with open(src, "rb") as f:
        data = f.read()
    return data[:40000]


@pytest.mark.parametrize("name, content", [
    ("empty.jpg", b""),
    ("noise.bin", bytes(range(256)) * 4),
    ("short.pgm", b"P5\n64 48\n65535\n" + b"\0" * 100),
    ("truncated.jpg", None),
])
def test_broken_files_raise_with_name_and_reason(tmp_path, name, content):
    if content is None:
        content = _truncated_jpeg(tmp_path)
    path = tmp_path / name
    path.write_bytes(content)
    with pytest.raises(tessivar.FileError) as info:
        tessivar.open(path)
    e = info.value
    assert e.path == str(path) and str(path) in str(e)
    assert e.reason and e.reason in str(e) and e.code is None
    assert isinstance(e, tessivar.Error)


def test_missing_file(tmp_path):
    with pytest.raises(FileNotFoundError):
        tessivar.open(tmp_path / "nothing.jpg")


def test_pgm_frame_round_trip(tmp_path):
    frame = scene()
    f = tessivar.open(write_pgm(tmp_path / "a.pgm", frame))
    assert f.format == "PGM" and (f.width, f.height) == (96, 64)
    np.testing.assert_array_equal(f.raw, frame)
    assert f.raw_range() == (int(frame.min()), int(frame.max()))


def test_measurements_are_the_tools(jpeg, tmp_path):
    import json

    args = ["--spot", "100,200", "--spot", "639,479", "--box", "10,20,30,40", "--box", "0,0,640,480"]
    report = json.loads(run_tool("render", jpeg, "-o", tmp_path / "m.png", "--markers", "--json",
                                 "--distance", "3", *args).stdout)["frames"][0]
    frame = tessivar.open(jpeg, distance=3)[0]
    # The report writes temperatures to a thousandth of a degree and means to
    # a thousandth of a count.
    t = lambda v: pytest.approx(v, abs=5e-4)  # noqa: E731
    for want, got in zip(report["spots"], [frame.spot(100, 200), frame.spot(639, 479)]):
        assert (got.min, got.max, got.mean) == (want["raw"],) * 3
        assert t(got.min_celsius) == want["celsius"] and got.region[:2] == (want["x"], want["y"])
    for want, got in zip(report["boxes"], [frame.box(10, 20, 30, 40), frame.box(0, 0, 640, 480)]):
        assert got.region == (want["x"], want["y"], want["width"], want["height"])
        assert (got.min, got.min_at, t(got.min_celsius)) == (want["min"]["raw"], (want["min"]["x"], want["min"]["y"]),
                                                              want["min"]["celsius"])
        assert (got.max, got.max_at, t(got.max_celsius)) == (want["max"]["raw"], (want["max"]["x"], want["max"]["y"]),
                                                              want["max"]["celsius"])
        assert (t(got.mean), t(got.mean_celsius)) == (want["mean"]["raw"], want["mean"]["celsius"])
    whole = frame.measure()
    assert whole.hot == (report["hot"]["x"], report["hot"]["y"]) and t(whole.max_celsius) == report["hot"]["celsius"]
    assert whole.cold == (report["cold"]["x"], report["cold"]["y"]) and whole.min == report["cold"]["raw"]


@pytest.mark.parametrize("region", [(96, 0), (0, 64), (90, 0, 7, 1), (0, 0, 0, 5), (-1, 0), (1, 2, 3)])
def test_measurement_regions_outside_the_frame_are_refused(region):
    with pytest.raises(ValueError):
        tessivar.measure(scene(96, 64), region)


def test_measurement_without_calibration():
    raw = scene(96, 64)
    m = tessivar.box(raw, 4, 5, 10, 3)
    part = raw[5:8, 4:14]
    assert (m.min, m.max, m.mean) == (part.min(), part.max(), pytest.approx(part.mean()))
    assert raw[m.max_at[1], m.max_at[0]] == part.max() and m.mean_celsius is None
    whole = tessivar.measure(raw)
    assert raw[whole.hot[1], whole.hot[0]] == raw.max() and raw[whole.cold[1], whole.cold[0]] == raw.min()


def test_each_frame_has_its_capture_time(seq, jpeg, tmp_path):
    import datetime

    s = tessivar.open(seq)
    minus5 = datetime.timezone(datetime.timedelta(hours=-5))
    assert s[0].time == datetime.datetime(2012, 6, 13, 14, 52, 8, 699000, minus5)
    assert s[1].time == datetime.datetime(2012, 6, 13, 14, 52, 12, 666000, minus5)
    assert s[1].time.isoformat(timespec="milliseconds") == "2012-06-13T14:52:12.666-05:00"
    assert tessivar.open(jpeg)[0].time.isoformat(timespec="milliseconds") == "2013-05-09T20:22:23.335-06:00"
    assert tessivar.open(data_file("ir_2412_raw.tif"))[0].time is None
    # A frame's temperature file names its own time, as the tool's does.
    s[1].save_temperatures(tmp_path / "t.csv")
    head = (tmp_path / "t.csv").read_text().split("\n", 30)
    assert "# date_time: 2012-06-13T14:52:12.666-05:00" in head
    assert "# sequence_start_time: 2012-06-13T14:52:08.699-05:00" in head


def _fff_with_gps(path, width=32, height=32):
    """A camera record holding a raw frame and a GPS entry (no camera info)."""
    import struct

    image = struct.pack("<2H", 2, width) + struct.pack("<H", height) + bytes(26)
    image += np.arange(width * height, dtype="<u2").tobytes()
    gps = bytearray(0x58)
    struct.pack_into("<I", gps, 0, 1)
    gps[8:9], gps[10:11] = b"S", b"W"
    struct.pack_into("<2df", gps, 0x10, 33.8688, 151.2093, 58.25)
    gps[0x44:0x49] = b"WGS84"
    raw_off = 64 + 2 * 32
    gps_off = raw_off + len(image)
    head = bytearray(64)
    head[0:4] = b"FFF\0"
    struct.pack_into(">3I", head, 20, 100, 64, 2)
    entries = bytearray(64)
    struct.pack_into(">H", entries, 0, 1)
    struct.pack_into(">2I", entries, 12, raw_off, len(image))
    struct.pack_into(">H", entries, 32, 0x2B)
    struct.pack_into(">2I", entries, 44, gps_off, len(gps))
    path.write_bytes(bytes(head + entries) + image + bytes(gps))
    return path


def test_gps_position_of_a_camera_record(tmp_path, jpeg):
    f = tessivar.open(_fff_with_gps(tmp_path / "g.fff"))
    assert f.gps == {"latitude": -33.8688, "longitude": -151.2093, "altitude_m": 58.25, "map_datum": "WGS84"}
    assert f.meta["gps"] == f.gps
    # The sample files carry none.
    assert tessivar.open(jpeg).gps is None


def _open_fds():
    return len(os.listdir("/proc/self/fd"))


def test_close_and_with_release_the_file(tmp_path):
    frames = [scene(64, 48, seed=k) for k in range(2)]
    path = tmp_path / "clip.raw"
    np.concatenate([f.ravel() for f in frames]).astype("<u2").tofile(path)
    before = _open_fds()
    files = [tessivar.open(path, raw_size=(64, 48)) for _ in range(20)]
    assert _open_fds() >= before + 20  # a sequence keeps its file open
    for f in files:
        f.close()
    assert _open_fds() == before
    with tessivar.open(path, raw_size=(64, 48)) as f:
        first = f[0].raw
    assert _open_fds() == before and f.closed
    np.testing.assert_array_equal(first, frames[0])
    # What was learnt at open stays; frames can no longer be read.
    assert (f.width, f.height, len(f), f.meta["frames"]) == (64, 48, 2, 2)
    with pytest.raises(ValueError, match="closed"):
        f[1].raw
    f.close()  # again: nothing happens


@pytest.mark.parametrize("make", [
    lambda tmp: data_file("ir_2412.jpg"),
    lambda tmp: data_file("sample.seq"),
    lambda tmp: write_pgm(tmp / "a.pgm", scene(64, 48)),
])
def test_raw_size_is_refused_for_files_with_a_header(tmp_path, make):
    path = make(tmp_path)
    with pytest.raises(ValueError, match="raw_size is only for headerless raw"):
        tessivar.open(path, raw_size=(64, 48))


def test_damage_warning_names_the_file_once(tmp_path):
    path = tmp_path / "clip.raw"
    np.concatenate([scene(64, 48).ravel()] * 2).astype("<u2").tofile(path)
    with open(path, "ab") as f:
        f.write(b"\0" * 10)
    with pytest.warns(UserWarning) as record:
        s = tessivar.open(path, raw_size=(64, 48))
    text = str(record[0].message)
    assert text.count(str(path)) == 1 and "2 complete frame(s) kept" in text
    assert str(path) not in s.damage and s.damage


def test_file_like_objects_open_as_files(jpeg, tmp_path):
    import io

    with open(jpeg, "rb") as src:
        data = src.read()
    f = tessivar.open(io.BytesIO(data))
    disk = tessivar.open(jpeg)
    assert f.format == disk.format and f.path == "<BytesIO>"
    np.testing.assert_array_equal(f.raw, disk.raw)
    np.testing.assert_array_equal(f.celsius, disk.celsius)
    with open(jpeg, "rb") as src:
        assert tessivar.open(src).path == jpeg  # an open file keeps its name
    with pytest.raises(tessivar.FileError, match="<BytesIO>"):
        tessivar.open(io.BytesIO(b"not a thermal file"))
    with pytest.raises(TypeError, match="binary mode"):
        tessivar.open(io.StringIO("text"))


def test_per_pixel_emissivity(jpeg):
    f = tessivar.open(jpeg)
    h, w = f.height, f.width
    # One value everywhere is the file opened with that emissivity.
    np.testing.assert_array_equal(f[0].temperatures(emissivity=np.full((h, w), 0.8)),
                                  tessivar.open(jpeg, emissivity=0.8).celsius)
    # A map of two materials: each part as its own emissivity gives it.
    e = np.full((h, w), 0.95, np.float32)
    e[:, : w // 2] = 0.5
    t = tessivar.temperatures(f.raw, f, emissivity=e)
    half = tessivar.open(jpeg, emissivity=float(np.float32(0.5))).celsius
    np.testing.assert_array_equal(t[:, : w // 2], half[:, : w // 2])
    np.testing.assert_array_equal(t[:, w // 2:], f.celsius[:, w // 2:])
    for bad, exc, words in [(np.zeros((h, w)), ValueError, r"\(0, 1\]"), (np.ones((2, 2)), ValueError, "shape"),
                            (np.ones((h, w), np.int32), TypeError, "float32 or float64"), (0.5, TypeError, "array")]:
        with pytest.raises(exc, match=words):
            f[0].temperatures(emissivity=bad)


def test_meta_names_time_camera_lens_and_field_of_view(jpeg):
    import datetime

    meta = tessivar.open(jpeg).meta
    assert meta["time"] == tessivar.open(jpeg)[0].time and isinstance(meta["time"], datetime.datetime)
    assert meta["camera"] and meta["camera"] == meta["calibration"]["camera_model"]
    assert meta["lens"] == (meta["calibration"]["lens_model"] or None)
    assert meta["field_of_view"] == (meta["calibration"]["field_of_view"] or None)
    plain = tessivar.open(data_file("ir_2412_raw.tif")).meta
    assert (plain["time"], plain["camera"], plain["lens"], plain["field_of_view"]) == (None,) * 4


def test_calibration_dict_goes_back_in_unchanged(jpeg):
    f = tessivar.open(jpeg, emissivity=0.7)
    g = pickle.loads(pickle.dumps(f))
    assert g.calibration == f.calibration and g.calibration["emissivity"] == 0.7
    np.testing.assert_array_equal(tessivar.celsius(f.raw, f.calibration), f.celsius)


@pytest.mark.parametrize("name, exc, words", [
    ("/dev/full.csv", ValueError, "will not create a new file in /dev"),
    ("t.png", ValueError, r"\.tif/\.tiff or \.csv"),
    ("missing/t.csv", tessivar.FileError, "cannot create output"),
])
def test_save_temperatures_checks_where_it_writes(jpeg, tmp_path, name, exc, words):
    path = name if name.startswith("/") else str(tmp_path / name)
    try:
        with pytest.raises(exc, match=words):
            tessivar.open(jpeg)[0].save_temperatures(path)
        assert not os.path.exists(path)
    finally:
        if path.startswith("/dev/") and os.path.isfile(path):
            os.remove(path)  # written by a fault: not left behind


@pytest.mark.parametrize("distance, holds", [(24094, True), (24095, False), (30000, False)])
def test_distance_beyond_the_atmosphere_model_is_refused(jpeg, distance, holds):
    if holds:
        assert tessivar.open(jpeg, distance=distance).calibration["distance"] == distance
    else:
        with pytest.raises(ValueError, match="beyond the atmosphere model .* it holds up to 24094 m there"):
            tessivar.open(jpeg, distance=distance)


@pytest.mark.parametrize("overrides, words, some", [
    (dict(emissivity=0.1, reflected_temp=30), r"7990 of 307200 pixels \(2\.60 %\) have no temperature", True),
    (dict(emissivity=0.5, reflected_temp=100), "no pixel has a temperature with these radiometric parameters", False),
])
def test_pixels_without_a_temperature_are_counted_and_said(jpeg, overrides, words, some):
    frame = tessivar.open(jpeg, **overrides)[0]
    with pytest.warns(UserWarning, match=words):
        t = frame.temperatures()
    assert np.isnan(t).any() and np.isfinite(t).any() == some
    with pytest.warns(UserWarning, match=words):
        whole = frame.measure()
    assert whole.undefined == int(np.isnan(t).sum())
    # The statistics are over the pixels that have a temperature.
    assert (whole.max_celsius == pytest.approx(float(np.nanmax(t)), abs=1e-4)) if some else np.isnan(whole.max_celsius)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert tessivar.open(jpeg)[0].measure().undefined == 0
