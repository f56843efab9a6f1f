#!/usr/bin/python3
"""Ellipses, polygons, profiles and the spread of boxes from `tessivar render
--json` against numpy over the same pixels of the float temperature export."""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

tool, data = sys.argv[1], sys.argv[2]
jpg = os.path.join(data, "ir_2412.jpg")
if not os.path.exists(jpg):
    print("sample data absent: skipped")
    sys.exit(77)

with tempfile.TemporaryDirectory() as d:
    csv = os.path.join(d, "t.csv")
    out = subprocess.run([tool, "render", jpg, "-o", os.path.join(d, "p.png"), "--temperatures", csv, "--json",
                          "--box", "300,150,80,60", "--ellipse", "300,150,80,61", "--ellipse", "5,7,3,1",
                          "--polygon", "10,10,100,10,50,80,30,40", "--profile", "0,0,100,50",
                          "--profile", "639,479,600,0"], check=True, capture_output=True, text=True).stdout
    frame = json.loads(out[:out.rindex("}") + 1])["frames"][0]
    t = np.loadtxt(csv, delimiter=",", comments="#")

h, w = t.shape
yc, xc = np.mgrid[0:h, 0:w] + 0.5


def check(name, mask, got):
    vals = t[mask]
    assert got["count"] == vals.size, (name, got["count"], vals.size)
    for key, want in (("mean", vals.mean()), ("stddev", vals.std())):
        assert abs(got[key]["celsius"] - want) < 2e-3, (name, key, got[key]["celsius"], want)
    assert abs(got["min"]["celsius"] - vals.min()) < 2e-3 and abs(got["max"]["celsius"] - vals.max()) < 2e-3, name


check("box", (xc > 300) & (xc < 380) & (yc > 150) & (yc < 210), frame["boxes"][0])
for i, (x, y, bw, bh) in enumerate([(300, 150, 80, 61), (5, 7, 3, 1)]):
    inside = ((xc - x - bw / 2) / (bw / 2)) ** 2 + ((yc - y - bh / 2) / (bh / 2)) ** 2 <= 1
    if bh == 1:  # too thin to hold a centre off its middle row: the middle row
        inside = (yc == y + 0.5) & (xc > x) & (xc < x + bw)
    check("ellipse %d" % i, inside, frame["ellipses"][i])

# Even-odd rule over pixel centres.
corners = [(10, 10), (100, 10), (50, 80), (30, 40)]
inside = np.zeros_like(t, dtype=bool)
for (x0, y0), (x1, y1) in zip(corners, corners[1:] + corners[:1]):
    crosses = (y0 > yc) != (y1 > yc)
    with np.errstate(divide="ignore", invalid="ignore"):
        xi = x0 + (yc - y0) * (x1 - x0) / (y1 - y0)
    inside ^= crosses & (xc < xi)
check("polygon", inside, frame["polygons"][0])

for i, (x0, y0, x1, y1) in enumerate([(0, 0, 100, 50), (639, 479, 600, 0)]):
    p = frame["profiles"][i]
    n = max(abs(x1 - x0), abs(y1 - y0)) + 1
    assert len(p["samples"]) == n, (i, len(p["samples"]))
    s0, s1 = p["samples"][0], p["samples"][-1]
    assert (s0["x"], s0["y"], s1["x"], s1["y"]) == (x0, y0, x1, y1), i
    vals = []
    for k, s in enumerate(p["samples"]):
        # One step of the longer axis per sample, the other axis near the exact line.
        fx = x0 + (x1 - x0) * k / (n - 1)
        fy = y0 + (y1 - y0) * k / (n - 1)
        assert abs(s["x"] - fx) <= 0.5 and abs(s["y"] - fy) <= 0.5, (i, k, s, fx, fy)
        assert abs(s["celsius"] - t[s["y"], s["x"]]) < 2e-3, (i, k)
        vals.append(t[s["y"], s["x"]])
    assert abs(p["mean"]["celsius"] - np.mean(vals)) < 2e-3 and abs(p["stddev"]["celsius"] - np.std(vals)) < 2e-3, i
print("regions agree with numpy over the float export")
