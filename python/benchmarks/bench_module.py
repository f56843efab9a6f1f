"""Timings of the Python module against its own render, in one run:
  PYTHONPATH=build/python taskset -c 8,9 /usr/bin/python3 python/benchmarks/bench_module.py
Engine set-up with a named palette, render, rgb() (against the render it
converts), a one-shot colorize(), and colorize() on one thread against two
(the GIL is released while the engine works), and Engine.render with an
engine per thread. Pin two cores so the two threads have their own; the
figures to compare are the ratios. The processor time the threads used is
printed beside: two threads using no more of it than one, yet short of 2x,
are waiting (for the GIL, a lock, or the machine's other work), not
working slower. build/bench/tessivar_stream_threads runs the same host work
from C++ for comparison."""

import os
import sys
import threading
import time
import timeit

import numpy as np

import tessivar


def scene(width, height, seed=0):
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width]
    f = 20000 + 40 * x + 25 * y + rng.integers(0, 200, size=(height, width))
    f[height // 4: height // 2, width // 4: width // 2] = 60000
    return np.ascontiguousarray(np.clip(f, 0, 65535).astype(np.uint16))


def best_ms(fn, number):
    return min(timeit.repeat(fn, number=number, repeat=5)) / number * 1e3


def calls(fn, k, n, cpu):
    c0 = time.thread_time()
    for _ in range(n):
        fn(k)  # each result dropped, as a loop over frames does (kept, they cost fresh pages)
    cpu[k] = time.thread_time() - c0


def threaded_once(fn, threads, total):
    cpu = [0.0] * threads
    ts = [threading.Thread(target=calls, args=(fn, k, total // threads, cpu)) for k in range(threads)]
    t0 = time.perf_counter()
    for t in ts:
        t.start()
    for t in ts:
        t.join()
    return time.perf_counter() - t0, sum(cpu)


def one_against_two(what, fn, total, repeat=7):
    # One thread and two threads in turn, so that both see the same load on
    # a shared machine; the best of each, with the processor time it used.
    one = two = (float("inf"), 0.0)
    for _ in range(repeat):
        one = min(one, threaded_once(fn, 1, total))
        two = min(two, threaded_once(fn, 2, total))
    print(f"{what} x{total}: 1 thread {one[0] * 1e3:.0f} ms (cpu {one[1] * 1e3:.0f}), "
          f"2 threads {two[0] * 1e3:.0f} ms (cpu {two[1] * 1e3:.0f}): {one[0] / two[0]:.2f} x")


def main():
    w, h = (int(v) for v in (sys.argv[1:3] if len(sys.argv) > 2 else (640, 480)))
    raw = scene(w, h)
    e = tessivar.Engine(w, h, palette="iron")
    r = e.render(raw)
    out = np.empty((r.height, r.width, 3), np.uint8)
    print(f"frame {w}x{h}, CPUs allowed: {sorted(os.sched_getaffinity(0))}, load: {os.getloadavg()[0]:.1f}")
    setup = best_ms(lambda: tessivar.Engine(w, h, palette="iron"), 500)
    render = best_ms(lambda: e.render(raw), 50)
    rgb = best_ms(lambda: r.rgb(), 50)
    rgb_out = best_ms(lambda: r.rgb(out=out), 50)
    once = best_ms(lambda: tessivar.colorize(raw, palette="iron"), 50)
    print(f"Engine(palette='iron')   {setup:8.3f} ms")
    print(f"Engine.render            {render:8.3f} ms")
    print(f"Rendering.rgb()          {rgb:8.3f} ms  ({rgb / render:.2f} x the render)")
    print(f"Rendering.rgb(out=)      {rgb_out:8.3f} ms  ({rgb_out / render:.2f} x the render)")
    print(f"colorize() one-shot      {once:8.3f} ms")
    one_against_two("colorize()", lambda k: tessivar.colorize(raw, palette="iron"), 240)
    engines = [tessivar.Engine(w, h, palette="iron") for _ in range(2)]
    outs = [np.empty_like(out) for _ in range(2)]
    one_against_two("Engine.render(out=), an engine per thread",
                    lambda k: engines[k].render(raw, out=outs[k]), 240)


if __name__ == "__main__":
    main()
