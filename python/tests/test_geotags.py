"""Frame.save_temperatures' float TIFF keeps the source's geotags through the
host's code, as the tool's does: the same bytes as the tool's TIFF, the GPS
IFD Pillow reads on the TIFF equal to the JPEG's, and a file without a
position warned about once."""

import io
import os
import subprocess
import warnings

import pytest

import tessivar
from conftest import run_tool


def geotagged(jpeg, tmp_path):
    fixture = os.environ.get("TESSIVAR_FIXTURE")
    if not fixture:
        pytest.skip("TESSIVAR_FIXTURE is not set (run the tests through ctest)")
    out = tmp_path / "drone.jpg"
    subprocess.run([fixture, "gps", jpeg, str(out)], check=True)
    return str(out)


def test_tiff_keeps_the_geotags_as_the_tools_does(jpeg, tmp_path):
    src = geotagged(jpeg, tmp_path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")  # a position: no warning
        tessivar.open(src)[0].save_temperatures(tmp_path / "py.tif")
        with open(src, "rb") as fh:  # from memory, the same tags
            tessivar.open(io.BytesIO(fh.read()))[0].save_temperatures(tmp_path / "mem.tif")
    run_tool("render", src, "--temperatures", tmp_path / "tool.tif")
    tool = (tmp_path / "tool.tif").read_bytes()
    assert (tmp_path / "py.tif").read_bytes() == tool
    Image = pytest.importorskip("PIL.Image")
    gps_ifd = 0x8825
    source_gps = dict(Image.open(src).getexif().get_ifd(gps_ifd))
    tiff_gps = dict(Image.open(tmp_path / "py.tif").getexif().get_ifd(gps_ifd))
    assert len(source_gps) == 10 and tiff_gps == source_gps
    # Opened from bytes (its description names no file), the same tags.
    assert dict(Image.open(tmp_path / "mem.tif").getexif().get_ifd(gps_ifd)) == source_gps


def test_no_position_is_warned_once_per_file(jpeg, tmp_path):
    f = tessivar.open(jpeg)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        f[0].save_temperatures(tmp_path / "a.tif")
        f[0].save_temperatures(tmp_path / "b.tif")
        f[0].save_temperatures(tmp_path / "c.csv")
    said = [str(w.message) for w in caught if "GPS" in str(w.message)]
    assert said == [f"{jpeg} has no GPS position; its temperature TIFFs are not georeferenced"]
