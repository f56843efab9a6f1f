"""Heap allocations per frame of the per-frame calls, counted for real: a
child interpreter runs with the malloc-counting shim (malloc_count.c, built
beside the tests) preloaded, so every malloc of Python, numpy and the
module's C++ counts. A frame's cost is (allocations over 30 frames - over
10 frames) / 20, after a first frame that sets everything up; the target is
at most 4 a frame. A Rendering's rgb() and nv16() allocate only the array
they return (numpy's data), nothing with out=."""

import json
import os
import subprocess
import sys

import numpy as np
import pytest

SHIM = os.environ.get("TESSIVAR_MALLOC_COUNT", "")
TARGET = 4
# Rendering.rgb and .nv16: the new array's data, or nothing when filling out=.
COPY_TARGET = {"Rendering.rgb()": 1, "Rendering.rgb('bgr', out=)": 0, "Rendering.nv16()": 1,
               "Rendering.nv16(out=)": 0}

CHILD = r"""
import ctypes, json, sys
import numpy as np
import tessivar

count = ctypes.CDLL(None).tessivar_allocations
count.restype = ctypes.c_long

def per_frame(step):
    step()  # the first frame sets up the buffers
    def over(n):
        before = count()
        for _ in range(n):
            step()
        return count() - before
    return (over(30) - over(10)) / 20

w, h = 160, 120
y, x = np.mgrid[0:h, 0:w]
raw = np.ascontiguousarray((20000 + 40 * x + 25 * y + (x * y) % 200).astype(np.uint16))
e = tessivar.Engine(w, h, palette="iron", alarms=[("above", 30000)])
out = np.empty((h, w, 3), np.uint8)
nv16 = np.empty((2 * h, w), np.uint8)

def render():
    r = e.render(raw)  # one rendering kept at a time

def render_into():
    r = e.render(raw, out=out, nv16_out=nv16)

before = count()
probe = bytearray(1 << 20)
result = {
    "probe": count() - before,  # the shim counts this process's mallocs
    "Engine.render": per_frame(render),
    "Engine.render(out=, nv16_out=)": per_frame(render_into),
    "Engine.colorize(out=)": per_frame(lambda: e.colorize(raw, out=out)),
    "Engine.colorize()": per_frame(lambda: e.colorize(raw)),
}
kept = e.render(raw)
result.update({
    "Rendering.rgb()": per_frame(lambda: kept.rgb()),
    "Rendering.rgb('bgr', out=)": per_frame(lambda: kept.rgb("bgr", out=out)),
    "Rendering.nv16()": per_frame(lambda: kept.nv16()),
    "Rendering.nv16(out=)": per_frame(lambda: kept.nv16(out=nv16)),
})

# A file's frames through its stream: a headerless raw file of 45 frames.
frames = sys.argv[1]
marks = {}
with tessivar.open(frames, raw_size=(w, h)) as f:
    for i, r in enumerate(f.render(palette="iron")):
        if i in (10, 20, 40):
            marks[i] = count()
result["File.render"] = ((marks[40] - marks[20]) - (marks[20] - marks[10])) / 10
print(json.dumps(result))
"""


def counts(tmp_path):
    if not SHIM or not os.path.exists(SHIM):
        pytest.skip("the malloc-counting shim is not built (sanitizer builds leave it out)")
    if "asan" in os.environ.get("LD_PRELOAD", "") or os.environ.get("ASAN_OPTIONS"):
        pytest.skip("a sanitizer's allocator is loaded; another malloc cannot be preloaded")
    path = tmp_path / "frames.raw"
    rng = np.random.default_rng(1)
    path.write_bytes(rng.integers(20000, 24000, size=(45, 120, 160)).astype("<u2").tobytes())
    env = dict(os.environ, LD_PRELOAD=SHIM)
    r = subprocess.run([sys.executable, "-c", CHILD, str(path)], capture_output=True, text=True, env=env, timeout=120)
    assert r.returncode == 0, r.stderr
    return json.loads(r.stdout)


def test_per_frame_calls_stay_within_the_allocation_target(tmp_path):
    measured = counts(tmp_path)
    assert measured.pop("probe") >= 1, "the shim counted nothing: it is not the process's malloc"
    assert set(measured) == {"Engine.render", "Engine.render(out=, nv16_out=)", "Engine.colorize(out=)",
                             "Engine.colorize()", "File.render", *COPY_TARGET}
    over = {k: v for k, v in measured.items() if v > COPY_TARGET.get(k, TARGET)}
    assert not over, f"allocations per frame above the target ({TARGET}, {COPY_TARGET}): {over} (all: {measured})"
