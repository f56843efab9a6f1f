#!/usr/bin/python3
"""Ellipses, polygons, profiles, averaged spots, the spread of boxes and the
temperature differences (--delta, --reference) from `tessivar render --json`
against numpy over the same pixels of the float temperature export."""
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
                          "--profile", "639,479,600,0:label=edge", "--spot", "320,240:average=5:label=eye",
                          "--spot", "1,1:average=5", "--spot", "100,100",
                          "--delta", "Bx1,eye", "--delta", "El1.mean,Sp2.min", "--delta", "Po1.min,El2.max",
                          "--delta", "edge.mean,atm", "--delta", "Sp3,25C", "--delta", "li1.max,77F",
                          "--reference", "Sp3"], check=True, capture_output=True, text=True).stdout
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
# Averaged spots: the mean over the N x N square, cut at the frame's edges.
for i, (x, y, n) in enumerate([(320, 240, 5), (1, 1, 5)]):
    sq = t[max(0, y - n // 2):y + n // 2 + 1, max(0, x - n // 2):x + n // 2 + 1]
    got = frame["spots"][i]
    assert (got["x"], got["y"], got["average"], got["count"]) == (x, y, n, sq.size), got
    assert abs(got["celsius"] - sq.mean()) < 2e-3 and abs(got["stddev"]["celsius"] - sq.std()) < 2e-3, (i, got)
assert [p["label"] for p in frame["spots"]] == ["eye", "Sp2", "Sp3"]
assert frame["profiles"][1]["label"] == "edge" and frame["ellipses"][1]["label"] == "El2"

# Each region's pixels and its value for a statistic, from the float export.
box = (xc > 300) & (xc < 380) & (yc > 150) & (yc < 210)
values = {
    "Bx1": t[box], "eye": t[238:243, 318:323], "Sp2": t[0:4, 0:4], "Sp3": t[100:101, 100:101],
    "El1": t[((xc - 340) / 40) ** 2 + ((yc - 180.5) / 30.5) ** 2 <= 1], "El2": t[7:8, 5:8], "Po1": t[inside],
    "Li1": np.array([t[s["y"], s["x"]] for s in frame["profiles"][0]["samples"]]),
    "edge": np.array([t[s["y"], s["x"]] for s in frame["profiles"][1]["samples"]]),
}
stat = {"min": np.min, "max": np.max, "mean": np.mean}
atm = 20.0  # the heron's atmosphere temperature
# (of, statistic, reference, statistic or the reference temperature in C)
want = [("Bx1", "max", "eye", "mean"), ("El1", "mean", "Sp2", "min"), ("Po1", "min", "El2", "max"),
        ("edge", "mean", "atmosphere", atm), ("Sp3", "mean", "temperature", 25.0), ("Li1", "max", "temperature", 25.0)]
want += [(n, "mean" if n in ("eye", "Sp2") else "max", "Sp3", "mean")
         for n in ("eye", "Sp2", "Bx1", "El1", "El2", "Po1", "Li1", "edge")]
deltas = frame["deltas"]
assert len(deltas) == len(want), (len(deltas), len(want))
for d, (a, sa, b, sb) in zip(deltas, want):
    assert (d["of"], d["statistic"], d["reference"]) == (a, sa, b), d
    ref = stat[sb](values[b]) if isinstance(sb, str) else sb
    if not isinstance(sb, str):
        assert abs(d["reference_celsius"] - sb) < 1e-4, d
    assert abs(d["celsius"] - (stat[sa](values[a]) - ref)) < 2e-3, (d, stat[sa](values[a]) - ref)
print("regions and differences agree with numpy over the float export")
