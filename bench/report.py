#!/usr/bin/env python3
"""Turns tessivar_bench JSON output into markdown tables of medians and ratios.

usage: report.py FAST.json [--scalar SCALAR.json]

FAST.json is a run of build/bench/tessivar_bench with --benchmark_out (and
preferably --benchmark_repetitions=N --benchmark_report_aggregates_only=true,
so that medians are reported). SCALAR.json, optional, is a run of the same
binary with TESSIVAR_FORCE_SCALAR=1; it adds the plain scalar forms and the
speed-up of the fast forms. When FAST.json was run with --kernels=A,B,...
(named narrowest first, e.g. sse4,avx2,avx512), the report also has the
calls once per named set, and a table against the peers with our default
choice and every named set but the widest (on a processor that has the
widest set it is the default choice, so its column would repeat "ours");
ratios to the peer are given for the default and for those sets except the
narrowest. Python 3 standard library only.
"""
import argparse
import json
import sys

SIZES = ["160x120_640x480", "384x288_768x576", "384x288_640x480", "384x288_800x600",
         "640x480_640x480"]
# The enhancement works at the source size: one run per source size.
ENHANCE_SIZES = ["160x120_640x480", "384x288_768x576", "640x480_640x480"]
# Steps against their peers: (our call, label, peer, target ratio or None).
PEER_ROWS = [
    ("colormap/gray_normal", "colour map, gray, normal chroma / resize + applyColorMap + NV16",
     "peer_colormap/opencv", 0.25),
    ("colorbar/alarm", "colour bar with alarm / convertScaleAbs + resize + blur + LUT",
     "peer_mask/opencv", 0.2),
    ("yuvnr/strength50", "noise reduction, strength 50 / bilateralFilter d=5 on Y, U, V",
     "peer_nr_d5/opencv", 0.3),
    ("yuvnr/strength0", "noise reduction, strength 0 / the same peer", "peer_nr_d5/opencv", None),
    ("colormap/gray_normal", "colour map, gray, normal chroma / libyuv ScalePlane + palette loop "
     "+ ARGBToJ422 + MergeUVPlane", "peer_colormap/libyuv", None),
]
# The scaler alone against libyuv ScalePlane (bilinear) and OpenCV resize
# (INTER_LINEAR); the target holds at the factors 2 and 4.
SCALE_TARGETS = {"160x120_640x480": 1.1, "384x288_768x576": 1.1}
OTHER_COLORMAP = [
    ("colormap/gray_fast", "gray, fast chroma"),
    ("colormap/value", "value source"),
    ("colormap/alarm_style0", "alarm style 0"),
    ("colormap/alarm_style1", "alarm style 1"),
]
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
    ("scale/ours", "bilinear scaler alone (internal, as the colour map runs it)", "memcpy_map"),
]
PEERS = [
    ("peer_colormap/opencv", "resize + applyColorMap (YUV table) + NV16 packing"),
    ("peer_colormap_i420/opencv", "resize + applyColorMap + cvtColor BGR2YUV_I420"),
    ("peer_mask/opencv", "convertScaleAbs + resize + blur 3x3 + LUT"),
    ("peer_nr_d5/opencv", "bilateralFilter d=5 on Y, U, V (+ split/merge)"),
    ("peer_nr_d7/opencv", "bilateralFilter d=7 on Y, U, V (+ split/merge)"),
    ("peer_scale/opencv", "resize INTER_LINEAR of the gray frame"),
    ("peer_scale/libyuv", "libyuv ScalePlane kFilterBilinear of the gray frame"),
    ("peer_colormap/libyuv", "libyuv ScalePlane + palette loop + ARGBToJ422 + MergeUVPlane"),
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

    # Against the peers: our default choice and the named sets, one run.
    shown = list(reversed(sets[:-1])) if len(sets) > 1 else []
    rated = [x for x in shown if x != sets[0]]
    w("### Against the peers" + (" (" + ", ".join(["default"] + shown) + ", same run)" if shown else ""))
    w("")
    w("| step | size pair | ours | " + "".join(f"{x} | " for x in shown) + "peer | ours / peer | "
      + "".join(f"{x} / peer | " for x in rated) + "target |")
    w("|---|---|" + "---:|" * (4 + len(shown) + len(rated)))

    def peer_line(label, size, base, peer, target):
        ours = get(runs, base)
        rs = [get(runs, f"{base}/{x}") for x in shown]
        rr = [get(runs, f"{base}/{x}") for x in rated]
        cells = [fmt(ours and ours["us"])] + [fmt(r and r["us"]) for r in rs]
        cells.append(fmt(peer and peer["us"]) if peer else "-")
        for r in [ours] + rr:
            v = ratio(r, peer) if peer else None
            cells.append(f"{v:.2f}" if v is not None else "-")
        cells.append(str(target) if target is not None else "")
        w(f"| {label} | {size.replace('_', '->')} | " + " | ".join(cells) + " |")

    for key, label, peer_key, target in PEER_ROWS:
        for i, size in enumerate(SIZES):
            peer_line(label if i == 0 else "", size, f"{key}/{size}",
                      get(runs, f"{peer_key}/{size}"), target)
    for i, size in enumerate(ENHANCE_SIZES):
        peer_line("enhancement (source size, no peer)" if i == 0 else "",
                  size.split("_")[0], f"enhance/default/{size}", None, None)
    for fk in frame_keys:
        fsize = fk.split("/", 2)[2]
        peer_line("whole real frame / sum of the three peers" if "real" in fsize
                  else "whole frame / sum of the three peers",
                  fsize.split("_", 1)[1], fk, get(runs, "frame/peers/" + fsize), 0.25)
    w("")
    # The scaler alone, default choice and every named set, same run.
    if any(k.startswith("scale/ours/") for k in runs):
        w("### Scaler against libyuv ScalePlane (bilinear) and OpenCV resize (INTER_LINEAR)"
          + (" (" + ", ".join(["default"] + list(reversed(sets))) + ", same run)" if sets else ""))
        w("")
        cols = ["ours"] + list(reversed(sets))
        w("| size pair | " + " | ".join(f"{c} (us)" for c in cols) + " | libyuv (us) | OpenCV (us) | "
          + " | ".join(f"{c} / libyuv" for c in cols) + " | ours / OpenCV | target (/ libyuv) |")
        w("|---|" + "---:|" * (2 * len(cols) + 4))
        for size in SIZES:
            base = get(runs, f"scale/ours/{size}")
            if base is None:
                continue
            rs = [base] + [get(runs, f"scale/ours/{size}/{x}") for x in reversed(sets)]
            yv, cv = get(runs, f"peer_scale/libyuv/{size}"), get(runs, f"peer_scale/opencv/{size}")
            cells = [fmt(r and r["us"]) for r in rs] + [fmt(yv and yv["us"]), fmt(cv and cv["us"])]
            cells += [fmt(ratio(r, yv), 2) if r and yv else "n/a" for r in rs]
            cells.append(fmt(ratio(base, cv), 2) if cv else "n/a")
            cells.append(str(SCALE_TARGETS.get(size, "")))
            w(f"| {size.replace('_', '->')} | " + " | ".join(cells) + " |")
        w("")
    w("### Other colour-map modes, ratio to the colour-map peer"
      + (" (ours; " + ", ".join(rated) + " in brackets)" if rated else ""))
    w("")
    w("| colour map | " + " | ".join(x.replace("_", "->") for x in SIZES) + " |")
    w("|---|" + "---:|" * len(SIZES))
    for key, label in OTHER_COLORMAP:
        cells = []
        for size in SIZES:
            peer = get(runs, f"peer_colormap/opencv/{size}")
            vs = [ratio(get(runs, f"{key}/{size}"), peer)]
            vs += [ratio(get(runs, f"{key}/{size}/{x}"), peer) for x in rated]
            txt = [f"{v:.2f}" if v is not None else "n/a" for v in vs]
            cells.append(txt[0] + (" (" + ", ".join(txt[1:]) + ")" if rated else ""))
        w(f"| {label} | " + " | ".join(cells) + " |")
    w("")

    # Cost per output pixel across the size pairs.
    w("### Cost per output pixel (ns)")
    w("")
    w("| call | " + " | ".join(SIZES) + " | 384x288_768x576 / 160x120_640x480 |")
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
        small, large = "160x120_640x480", "384x288_768x576"
        growth = (per[large] / per[small]) if small in per and large in per else None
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
    # N engines on N threads (also when the file holds only the thread runs).
    thr = sorted((v["threads"], v) for k, v in runs.items()
                 if k.startswith("frame_threads/") and v is not None)
    if thr:
        one = next((v for t, v in thr if t == 1), None)
        w("### N engines on N threads (whole frame)")
        w("")
        w("| threads | frames/s | fps(N) / fps(1) | per-thread efficiency (fps(N) / (N x fps(1))) | within 20 % |")
        w("|---:|---:|---:|---:|:-:|")
        for t, v in thr:
            fps = v.get("fps")
            eff = fps / (t * one["fps"]) if one and fps and one.get("fps") else None
            ok = "n/a" if eff is None else ("yes" if eff >= 0.8 else "no")
            w(f"| {t} | {fmt(fps)} | {f'{eff * t:.2f}' if eff else 'n/a'} | "
              f"{f'{eff:.2f}' if eff else 'n/a'} | {ok} |")
        w("")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
