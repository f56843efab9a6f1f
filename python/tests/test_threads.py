"""Threads: engines on two threads at once give the same bytes as one
thread rendering the same frames in turn (the GIL is released while the
engine works), and one file can be read from several threads."""

import threading

import numpy as np

import tessivar
from conftest import scene

OPTIONS = dict(palette="iron", alarms=[("above", 45000), ("below", 21000)], nr=4, scale=2)


def render_all(frames):
    with tessivar.Engine(160, 120, raw_range=(0, 65535), **OPTIONS) as e:
        return [e.render(f).nv16().tobytes() + e.render(f).rgb().tobytes() for f in frames]


def test_two_threads_give_the_same_bytes_as_one():
    streams = [[scene(160, 120, seed=10 * s + k) for k in range(6)] for s in range(2)]
    alone = [render_all(frames) for frames in streams]
    together = [None, None]
    barrier = threading.Barrier(2)

    def work(i):
        barrier.wait()
        together[i] = render_all(streams[i])

    threads = [threading.Thread(target=work, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert together == alone
    assert alone[0] != alone[1]


def test_one_file_read_from_threads(tmp_path):
    frames = [scene(64, 48, seed=k) for k in range(8)]
    path = tmp_path / "clip.raw"
    np.concatenate([f.ravel() for f in frames]).astype("<u2").tofile(path)
    f = tessivar.open(path, raw_size=(64, 48))
    seen = {}

    def read(offset):
        for k in range(offset, 8, 2):
            seen[k] = f[k].raw

    threads = [threading.Thread(target=read, args=(i,)) for i in range(2)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    for k in range(8):
        np.testing.assert_array_equal(seen[k], frames[k])
