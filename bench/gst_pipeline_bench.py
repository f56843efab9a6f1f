#!/usr/bin/env python3
"""Frames per second of tessivarcolor against a stock GStreamer colour chain.

Runs each launch line several times (interleaved, so that a change in the
machine's load hits every line alike), takes the playing time that
gst-launch-1.0 reports ("Execution ended after ..."), and prints the median
frames per second of each line and its ratio to the stock chain's median of
the same run:

  stock  videotestsrc ! GRAY16_LE ! videoconvert ! coloreffects preset=heat ! BGRx
  NV16   videotestsrc ! GRAY16_LE ! tessivarcolor ! NV16
  BGRx   videotestsrc ! GRAY16_LE ! tessivarcolor ! BGRx

The source (one test-pattern frame, pushed again and again by imagefreeze)
is the same in every line and costs next to nothing. Pin it to one core
with --core (runs under taskset). The stock chain needs coloreffects from
gstreamer1.0-plugins-bad, which the project does not install (install it by
hand to run this); imagefreeze is in gstreamer1.0-plugins-good.

  python3 bench/gst_pipeline_bench.py --plugin-dir build/gst --core 10
"""
import argparse
import os
import re
import statistics
import subprocess
import sys

SIZES = [(640, 480), (1280, 1024)]


def lines(w, h, n, source):
    caps = f"video/x-raw,format=GRAY16_LE,width={w},height={h},framerate=30/1"
    if source == "frozen":
        # One test-pattern frame pushed n times (imagefreeze pushes the same
        # buffer again, so the source costs next to nothing and the figures
        # are the colour elements' own).
        src = f"videotestsrc num-buffers=1 ! {caps} ! imagefreeze num-buffers={n}"
    else:
        # A new test-pattern frame each time (its drawing is in every line).
        src = f"videotestsrc num-buffers={n} ! {caps}"
    sink = "fakesink sync=false"
    return {
        "stock": f"{src} ! videoconvert ! coloreffects preset=heat ! video/x-raw,format=BGRx ! {sink}",
        "NV16": f"{src} ! tessivarcolor ! video/x-raw,format=NV16 ! {sink}",
        "BGRx": f"{src} ! tessivarcolor ! video/x-raw,format=BGRx ! {sink}",
    }


def seconds(out):
    m = re.search(r"Execution ended after (\d+):(\d+):(\d+)\.(\d+)", out)
    if not m:
        raise RuntimeError("no timing in gst-launch-1.0 output:\n" + out)
    h, mi, s, frac = m.groups()
    return int(h) * 3600 + int(mi) * 60 + int(s) + int(frac) / 10 ** len(frac)


def run(line, core, env):
    cmd = (["taskset", "-c", str(core)] if core is not None else []) + ["gst-launch-1.0"] + line.split()
    p = subprocess.run(cmd, env=env, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed:\n{p.stdout}\n{p.stderr}")
    return seconds(p.stdout)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--plugin-dir", default="build/gst", help="folder holding libgsttessivar.so")
    ap.add_argument("--core", type=int, default=None, help="CPU to pin every run to")
    ap.add_argument("--runs", type=int, default=7)
    ap.add_argument("--buffers", type=int, default=300)
    ap.add_argument("--source", choices=["frozen", "pattern"], default="frozen",
                    help="frozen: one frame pushed again (default); pattern: videotestsrc draws every frame")
    a = ap.parse_args()
    env = dict(os.environ, GST_PLUGIN_PATH=os.path.abspath(a.plugin_dir))
    print(f"{a.runs} runs of {a.buffers} buffers each ({a.source} source), core {a.core}; "
          f"load: {os.getloadavg()[0]:.1f}")
    for w, h in SIZES:
        ls = lines(w, h, a.buffers, a.source)
        times = {k: [] for k in ls}
        for _ in range(a.runs):
            for k, line in ls.items():
                times[k].append(run(line, a.core, env))
        fps = {k: a.buffers / statistics.median(v) for k, v in times.items()}
        base = fps["stock"]
        print(f"{w}x{h}: " + ", ".join(f"{k} {v:.0f} frames/s ({v / base:.2f}x)" for k, v in fps.items()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
