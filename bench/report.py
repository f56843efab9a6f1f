#!/usr/bin/env python3
"""Turns tessivar_bench JSON output into markdown tables of medians and ratios.

usage: report.py FAST.json [--scalar SCALAR.json]

FAST.json is a run of build/bench/tessivar_bench with --benchmark_out (and
preferably --benchmark_repetitions=N --benchmark_report_aggregates_only=true,
so that medians are reported). SCALAR.json, optional, is a run of the same
binary with TESSIVAR_FORCE_SCALAR=1; it adds the plain scalar forms and the
speed-up of the fast forms. Python 3 standard library only.
"""
import argparse
import json
import sys

SIZES = ["160x120_640x480", "384x288_768x576", "640x480_640x480"]
OURS = [
    ("colorbar/noalarm", "CE_ColorBarCalc_Process, alarm off", "memcpy_map"),
    ("colorbar/alarm", "CE_ColorBarCalc_Process, alarm on (region mask)", "memcpy_map"),
    ("colormap/gray_normal", "CE_ColorMap_Process, gray, normal chroma", "memcpy_nv16"),
    ("colormap/gray_fast", "CE_ColorMap_Process, gray, fast chroma", "memcpy_nv16"),
    ("colormap/value", "CE_ColorMap_Process, value source", "memcpy_nv16"),
    ("colormap/alarm_style0", "CE_ColorMap_Process, alarm style 0", "memcpy_nv16"),
    ("colormap/alarm_style1", "CE_ColorMap_Process, alarm style 1", "memcpy_nv16"),
    ("yuvnr/strength0", "CE_YUVNR_Process, strength 0", "memcpy_nv16"),
    ("yuvnr/strength50", "CE_YUVNR_Process, strength 50", "memcpy_nv16"),
    ("enhance/default", "CE_ImageEnhance_Process (source size)", None),
]
PEERS = [
    ("peer_colormap/opencv", "resize + applyColorMap (YUV table) + NV16 packing"),
    ("peer_colormap_i420/opencv", "resize + applyColorMap + cvtColor BGR2YUV_I420"),
    ("peer_mask/opencv", "convertScaleAbs + resize + blur 3x3 + LUT"),
    ("peer_nr_d5/opencv", "bilateralFilter d=5 on Y, U, V (+ split/merge)"),
    ("peer_nr_d7/opencv", "bilateralFilter d=7 on Y, U, V (+ split/merge)"),
    ("memcpy_nv16/floor", "memcpy of the NV16 picture (2 bytes/pixel)"),
    ("memcpy_map/floor", "memcpy of the region map (1 byte/pixel)"),
]


def load(path):
    with open(path) as f:
        data = json.load(f)
    runs = {}
    has_aggregates = any(b.get("run_type") == "aggregate" for b in data["benchmarks"])
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            runs[b.get("run_name", b["name"])] = None
            continue
        if has_aggregates and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        unit = b.get("time_unit", "ns")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3, "s": 1e6}[unit]
        entry = {"us": b["real_time"] * scale, "threads": b.get("threads", 1)}
        for key in ("dst_pixels", "fps"):
            if key in b:
                entry[key] = b[key]
        runs[name] = entry
    return data.get("context", {}), runs


def fmt(v, digits=1):
    if v is None:
        return "n/a"
    if v >= 100:
        return f"{v:.0f}"
    if v < 1:
        return f"{v:.3f}"
    return f"{v:.{digits}f}"


def ratio(a, b):
    if a is None or b is None or b["us"] == 0:
        return None
    return a["us"] / b["us"]


def get(runs, key):
    return runs.get(key)


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("fast")
    ap.add_argument("--scalar")
    args = ap.parse_args()
    ctx, runs = load(args.fast)
    sruns = load(args.scalar)[1] if args.scalar else {}

    out = []
    w = out.append
    w(f"Machine: {ctx.get('cpu_model', '?')}, {ctx.get('cores', ctx.get('num_cpus', '?'))} cores "
      f"(`nproc`), {ctx.get('mhz_per_cpu', '?')} MHz; run {ctx.get('date', '?')}; "
      f"whole frame: {ctx.get('frame', '?')}; OpenCV peers: {ctx.get('opencv_peers', '?')}.")
    w("All times are medians over the repetitions of one run (real time, microseconds), "
      "single thread unless stated.")
    w("")

    # Targets first.
    w("### Targets")
    w("")
    w("| target | size pair | ours (us) | peer (us) | ratio | limit | met |")
    w("|---|---|---:|---:|---:|---:|:-:|")

    def target_row(label, size, ours, peer, limit):
        r = ratio(ours, peer)
        met = "n/a" if r is None else ("yes" if r <= limit else "no")
        w(f"| {label} | {size} | {fmt(ours and ours['us'])} | {fmt(peer and peer['us'])} | "
          f"{fmt(r, 2) if r is not None else 'n/a'} | {limit} | {met} |")

    for size in SIZES:
        target_row("colour map (gray, normal chroma) / colour-map peer", size,
                   get(runs, f"colormap/gray_normal/{size}"), get(runs, f"peer_colormap/opencv/{size}"), 0.25)
    for size in SIZES:
        target_row("colour bar with alarm / alarm-mask peer", size,
                   get(runs, f"colorbar/alarm/{size}"), get(runs, f"peer_mask/opencv/{size}"), 0.2)
    for size in SIZES:
        target_row("noise reduction, strength 50 / bilateral d=5 on 3 planes", size,
                   get(runs, f"yuvnr/strength50/{size}"), get(runs, f"peer_nr_d5/opencv/{size}"), 0.3)
    sets = [x for x in ctx.get("kernel_sets", "").split(",") if x]
    frame_keys = [k for k in runs if k.startswith("frame/ours/") and k.rsplit("/", 1)[1] not in sets]
    for fk in frame_keys:
        fsize = fk.split("/", 2)[2]
        target_row("whole frame / sum of the three peers", fsize, runs[fk],
                   get(runs, "frame/peers/" + fsize), 0.25)
    w("")

    # Cost per output pixel across the size pairs.
    w("### Cost per output pixel (ns)")
    w("")
    w("| call | " + " | ".join(SIZES) + " | largest / smallest pair |")
    w("|---|" + "---:|" * (len(SIZES) + 1))
    for key, label, _ in OURS:
        cells, per = [], {}
        for size in SIZES:
            r = get(runs, f"{key}/{size}")
            if r and r.get("dst_pixels"):
                per[size] = r["us"] * 1e3 / r["dst_pixels"]
                cells.append(f"{per[size]:.2f}")
            else:
                cells.append("n/a")
        growth = (per[SIZES[1]] / per[SIZES[0]]) if SIZES[0] in per and SIZES[1] in per else None
        w(f"| {label} | " + " | ".join(cells) + f" | {fmt(growth, 2) if growth else 'n/a'} |")
    w("")

    # Every call per size pair.
    for size in SIZES:
        w(f"### {size.replace('_', ' -> ')}")
        w("")
        head = "| call | median (us) | ours / memcpy |"
        sep = "|---|---:|---:|"
        if sruns:
            head += " scalar forms (us) | speed-up |"
            sep += "---:|---:|"
        w(head)
        w(sep)
        for key, label, floor in OURS:
            r = get(runs, f"{key}/{size}")
            fl = get(runs, f"{floor}/floor/{size}") if floor else None
            line = f"| {label} | {fmt(r and r['us'])} | {fmt(ratio(r, fl), 1) if fl else '-'} |"
            if sruns:
                s = get(sruns, f"{key}/{size}")
                line += f" {fmt(s and s['us'])} | {fmt(ratio(s, r), 1) if s and r else 'n/a'} |"
            w(line)
        for key, label in PEERS:
            r = get(runs, f"{key}/{size}")
            if r is None:
                continue
            line = f"| peer: {label} | {fmt(r['us'])} | - |"
            if sruns:
                line += " | |"
            w(line)
        w("")

    # The same calls with each instruction set named by --kernels.
    if sets:
        w("### By instruction set (TESSIVAR_KERNELS, same run)")
        w("")
        w("| call | size pair | " + " | ".join(f"{x} (us)" for x in sets) + " | "
          + " | ".join(f"{x} / {sets[0]}" for x in sets[1:]) + " |")
        w("|---|---|" + "---:|" * (2 * len(sets) - 1))
        rows = [(key, label, size) for key, label, _ in OURS for size in SIZES]
        rows += [(fk, "whole frame", fk.split("/", 2)[2]) for fk in frame_keys]
        for key, label, size in rows:
            base = key if key.startswith("frame/") else f"{key}/{size}"
            rs = [get(runs, f"{base}/{x}") for x in sets]
            if not any(rs):
                continue
            w(f"| {label} | {size} | " + " | ".join(fmt(r and r["us"]) for r in rs) + " | "
              + " | ".join(fmt(ratio(r, rs[0]), 2) if r and rs[0] else "n/a" for r in rs[1:]) + " |")
        w("")

    # Whole frame and threads.
    if frame_keys:
        w("### Whole frame (colour bar with alarm + colour map with alarm + noise reduction)")
        w("")
        w("| run | median (us) | ours / peers |" + (" scalar forms (us) | speed-up |" if sruns else ""))
        w("|---|---:|---:|" + ("---:|---:|" if sruns else ""))
        for fk in frame_keys:
            fsize = fk.split("/", 2)[2]
            ours, peers = runs[fk], get(runs, "frame/peers/" + fsize)
            line = f"| ours, {fsize} | {fmt(ours and ours['us'])} | {fmt(ratio(ours, peers), 2) if peers else 'n/a'} |"
            if sruns:
                s = get(sruns, fk)
                line += f" {fmt(s and s['us'])} | {fmt(ratio(s, ours), 1) if s and ours else 'n/a'} |"
            w(line)
            if peers:
                w(f"| peers, {fsize} | {fmt(peers['us'])} | - |" + (" | |" if sruns else ""))
        w("")
        thr = sorted((v["threads"], v) for k, v in runs.items()
                     if k.startswith("frame_threads/") and v is not None)
        if thr:
            one = next((v for t, v in thr if t == 1), None)
            w("### N engines on N threads (whole frame)")
            w("")
            w("| threads | frames/s | per-thread efficiency (fps(N) / (N x fps(1))) | within 20 % |")
            w("|---:|---:|---:|:-:|")
            for t, v in thr:
                fps = v.get("fps")
                eff = fps / (t * one["fps"]) if one and fps and one.get("fps") else None
                ok = "n/a" if eff is None else ("yes" if eff >= 0.8 else "no")
                w(f"| {t} | {fmt(fps)} | {fmt(eff, 2) if eff else 'n/a'} | {ok} |")
            w("")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
