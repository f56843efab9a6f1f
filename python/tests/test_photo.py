"""The visible photo of a camera record: File.photo and Frame.photo as the
camera stored it (the same bytes the tool writes), Pillow images and arrays
of it, saving, damaged entries, and Pillow left optional."""

import io
import os
import subprocess
import sys

import numpy as np
import pytest

import tessivar
from conftest import run_tool, scene, write_pgm


def with_photo(jpeg, tmp_path, kind="jpeg"):
    """A copy of the sample JPEG whose camera record carries a photo."""
    fixture = os.environ.get("TESSIVAR_FIXTURE")
    if not fixture:
        pytest.skip("TESSIVAR_FIXTURE is not set (run the tests through ctest)")
    out = tmp_path / f"with-{kind}.jpg"
    subprocess.run([fixture, "photo", jpeg, str(out), kind], check=True)
    return str(out)


def test_photo_as_stored_and_as_the_tool_writes_it(jpeg, tmp_path):
    path = with_photo(jpeg, tmp_path)
    f = tessivar.open(path)
    p = f.photo
    assert (p.format, p.width, p.height) == ("jpeg", 24, 16)
    assert p.data[:3] == b"\xff\xd8\xff" and p.data.endswith(b"\xff\xd9")
    tool = run_tool("photo", path, "-o", tmp_path / "tool.jpg")
    assert "JPEG photo, 24x16" in tool.stdout
    assert (tmp_path / "tool.jpg").read_bytes() == p.data
    assert f[0].photo == p
    # The frame is the sample's own, photo or not.
    assert np.array_equal(f.raw, tessivar.open(jpeg).raw)
    # From bytes in memory and through pickle, the same photo.
    with open(path, "rb") as fh:
        assert tessivar.open(io.BytesIO(fh.read())).photo.data == p.data
    import pickle

    assert pickle.loads(pickle.dumps(f)).photo == p


def test_no_photo_is_none(jpeg, tmp_path):
    assert tessivar.open(jpeg).photo is None
    assert tessivar.open(write_pgm(tmp_path / "a.pgm", scene())).photo is None


def test_pillow_image_and_array(jpeg, tmp_path):
    pytest.importorskip("PIL")
    p = tessivar.open(with_photo(jpeg, tmp_path)).photo
    assert p.to_pil().size == (24, 16)
    a = p.to_array()
    assert a.shape == (16, 24, 3) and a.dtype == np.uint8
    # The fixture is a yellow top-left quarter on blue.
    r, g, b = a[2, 2].astype(int)
    assert r > 150 and g > 120 and b < 100, a[2, 2]
    r, g, b = a[13, 20].astype(int)
    assert b > 150 and r < 100, a[13, 20]
    png = tessivar.open(with_photo(jpeg, tmp_path, "png")).photo
    assert (png.format, png.width, png.height) == ("png", 20, 12)
    assert png.to_array().shape == (12, 20, 3)


def test_raw_photo_has_bytes_but_no_image(jpeg, tmp_path):
    p = tessivar.open(with_photo(jpeg, tmp_path, "raw")).photo
    assert (p.format, p.width, p.height, len(p.data)) == ("raw", 8, 6, 96)
    with pytest.raises(ValueError, match="raw data"):
        p.to_pil()
    p.save(tmp_path / "p.raw")
    assert (tmp_path / "p.raw").read_bytes() == p.data


def test_save_checks_the_name(jpeg, tmp_path):
    path = with_photo(jpeg, tmp_path)
    p = tessivar.open(path).photo
    p.save(tmp_path / "photo.jpg")
    assert (tmp_path / "photo.jpg").read_bytes() == p.data
    with pytest.raises(ValueError, match=r"use \.jpg"):
        p.save(tmp_path / "photo.png")
    before = open(path, "rb").read()
    with pytest.raises(ValueError, match="is the input file"):
        p.save(path)
    assert open(path, "rb").read() == before
    with pytest.raises(tessivar.FileError) as e:
        p.save(tmp_path / "missing" / "photo.jpg")
    assert e.value.path == str(tmp_path / "missing" / "photo.jpg")


def test_damaged_photo_raises_file_error_and_frame_reads(jpeg, tmp_path):
    for kind, reason in (("past_end", "runs past the end of the record"), ("cut", "cut short")):
        f = tessivar.open(with_photo(jpeg, tmp_path, kind))
        with pytest.raises(tessivar.FileError, match=reason) as e:
            f.photo
        assert e.value.path == f.path
        assert f.raw.shape == (480, 640)


def test_without_pillow(jpeg, tmp_path, monkeypatch):
    p = tessivar.open(with_photo(jpeg, tmp_path)).photo
    monkeypatch.setitem(sys.modules, "PIL", None)
    with pytest.raises(ImportError, match="pillow"):
        p.to_pil()
    assert p.data[:2] == b"\xff\xd8"  # the bytes need nothing
