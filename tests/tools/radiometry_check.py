"""Independent check of the tool's temperatures with distance, atmosphere
and window: the radiometric chain computed here with numpy, term by term,
from the camera constants listed in the sample data's README, against the
tool's --temperatures CSV of the heron.

Usage: radiometry_check.py TOOL DATA_DIR WORK_DIR. Exit 77 (skip) when the
sample files or numpy are missing."""
import os
import subprocess
import sys

try:
    import numpy as np
except ImportError:
    print("numpy not available")
    sys.exit(77)

tool, data, work = sys.argv[1:4]
jpg = os.path.join(data, "ir_2412.jpg")
raw_tif = os.path.join(data, "ir_2412_raw.tif")
if not (os.path.exists(jpg) and os.path.exists(raw_tif)):
    print("sample files not present")
    sys.exit(77)

# The raw frame: 640 x 480 little-endian 16-bit samples, one strip at 204.
raw = np.fromfile(raw_tif, dtype="<u2", count=640 * 480, offset=204).astype(np.float64).reshape(480, 640)

R1, B, F, O, R2 = 21106.77, 1501.0, 1.0, -7340.0, 0.012545258
X, A1, A2, B1, B2 = 1.9, 0.006569, 0.012620, -0.002276, -0.006670
FILE = dict(e=0.95, refl=20.0, d=1.0, atm=20.0, rh=50.0, win=20.0, tw=1.0)


def planck_raw(t_c):
    return R1 / (R2 * (np.exp(B / (t_c + 273.15)) - F)) - O


def tau_half(d, atm, rh):
    h2o = (rh / 100.0) * np.exp(1.5587 + 0.06939 * atm - 0.00027816 * atm ** 2 + 0.00000068455 * atm ** 3)
    s = np.sqrt(d / 2.0)
    return X * np.exp(-s * (A1 + B1 * np.sqrt(h2o))) + (1 - X) * np.exp(-s * (A2 + B2 * np.sqrt(h2o)))


def temperatures(p):
    e, tw = p["e"], p["tw"]
    t1 = t2 = tau_half(p["d"], p["atm"], p["rh"])
    refl, atm, win = planck_raw(p["refl"]), planck_raw(p["atm"]), planck_raw(p["win"])
    # Each disturbing term referred to the object, then removed.
    obj = (raw / e / t1 / tw / t2
           - (1 - e) / e * refl
           - (1 - t1) / e / t1 * atm
           - (1 - tw) / e / t1 / tw * win
           - (1 - t2) / e / t1 / tw / t2 * atm)
    return B / np.log(R1 / (R2 * (obj + O)) + F) - 273.15


cases = [
    ("the file's parameters", "", {}),
    ("no atmosphere", "--distance 0", dict(d=0.0)),
    ("10 m of warm humid air", "--distance 10 --atm-temp 30 --atm-humidity 80", dict(d=10.0, atm=30.0, rh=80.0)),
    ("far, low emissivity, window", "--distance 100 --emissivity 0.8 --reflected 10 --window-temp 15 --window-trans 0.8",
     dict(d=100.0, e=0.8, refl=10.0, win=15.0, tw=0.8)),
    ("cold dry air", "--distance 30 --atm-temp -10 --atm-humidity 20", dict(d=30.0, atm=-10.0, rh=20.0)),
]
failed = 0
for name, args, change in cases:
    out = os.path.join(work, "t.csv")
    cmd = [tool, "render", jpg, "--temperatures", out] + args.split()
    r = subprocess.run(cmd, capture_output=True, text=True)
    if r.returncode != 0:
        print(f"{name}: tool failed: {r.stderr}")
        failed += 1
        continue
    got = np.loadtxt(out, delimiter=",")
    want = temperatures({**FILE, **change})
    worst = float(np.max(np.abs(got - want)))
    print(f"{name}: largest difference {worst:.5f} C over {got.size} pixels")
    if got.shape != want.shape or not worst < 1e-3:
        failed += 1
# The README's table (atmosphere ignored): 22.7, 28.2 and 35.1 C.
plain = temperatures({**FILE, "d": 0.0})
if not (abs(plain[raw == 17917].mean() - 22.7) < 0.1 and abs(plain[raw == 20218].mean() - 35.1) < 0.1):
    print("the numpy model does not reproduce the README's table")
    failed += 1
sys.exit(1 if failed else 0)
