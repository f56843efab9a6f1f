"""Shared fixtures: the sample files (tests skip without them), the built
tessivar tool, and small synthetic frames written as 16-bit PGM."""

import os
import subprocess

import numpy as np
import pytest

DATA = os.environ.get("TESSIVAR_DATA_DIR") or os.path.join(os.path.dirname(__file__), "..", "..", "..", "shared", "data")


def data_file(name):
    path = os.path.join(DATA, name)
    if not os.path.exists(path):
        pytest.skip(f"sample file {name} not found in {DATA}")
    return path


@pytest.fixture
def jpeg():
    return data_file("ir_2412.jpg")


@pytest.fixture
def seq():
    return data_file("sample.seq")


# The sample camera's calibration (the constants of the sample files' camera
# records), for tests that need real radiometry without reading a file.
SAMPLE_CALIBRATION = {"planck_r1": 21106.77, "planck_b": 1501, "planck_f": 1, "planck_o": -7340,
                      "planck_r2": 0.012545258, "emissivity": 0.95}


def scene(width=96, height=64, seed=0, top=65535):
    """A frame with a gradient, a hot square and noise, values up to top."""
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    f = 20000 + 40 * x + 25 * y + rng.integers(0, 200, size=(height, width))
    hot = (slice(height // 4, height // 2), slice(width // 4, width // 2))
    f[hot] = top - rng.integers(0, 50, size=f[hot].shape)
    return np.ascontiguousarray(np.clip(f, 0, top).astype(np.uint16))


def write_pgm(path, frame):
    h, w = frame.shape
    with open(path, "wb") as f:
        f.write(b"P5\n%d %d\n65535\n" % (w, h))
        f.write(frame.astype(">u2").tobytes())
    return str(path)


def run_tool(*args):
    tool = os.environ.get("TESSIVAR_TOOL")
    if not tool:
        pytest.skip("TESSIVAR_TOOL is not set (run the tests through ctest)")
    r = subprocess.run([tool, *map(str, args)], capture_output=True, text=True)
    assert r.returncode == 0, f"tessivar {' '.join(map(str, args))}: {r.stderr}"
    return r
