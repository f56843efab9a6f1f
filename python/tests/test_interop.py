"""Arrays, files and frames that travel between processes: through pickle,
a process pool and a Dask worker, arrays come back as equal but distinct
dtype objects, and are taken as they are; File and Frame pickle by name."""

import concurrent.futures
import multiprocessing
import pickle

import numpy as np
import pytest

import tessivar
from conftest import SAMPLE_CALIBRATION, scene, write_pgm

CAL = SAMPLE_CALIBRATION


def through_pickle(a):
    b = pickle.loads(pickle.dumps(a))
    assert b.dtype is not a.dtype or a.dtype.byteorder == "|"  # what the identity check refused
    return b


def uses_of_arrays(raw, palette):
    """Every call that takes an array, with the arrays given."""
    with tessivar.Engine(raw.shape[1], raw.shape[0], palette=palette) as e:
        rendered = e.render(raw).nv16()
    return [tessivar.colorize(raw), tessivar.colorize(raw, palette=palette), rendered,
            tessivar.temperatures(raw, CAL), np.array(tessivar.measure(raw).region)]


def test_pickled_arrays_render_as_the_originals():
    raw = scene(96, 64)
    palette = tessivar.palette_rgb("magma")
    want = uses_of_arrays(raw, palette)
    got = uses_of_arrays(through_pickle(raw), through_pickle(palette))
    for a, b in zip(want, got):
        np.testing.assert_array_equal(a, b)
    # An explicitly little-endian array is native here and taken too.
    np.testing.assert_array_equal(tessivar.colorize(raw.astype("<u2")), want[0])


def _colorize_in_worker(raw):
    return tessivar.colorize(raw, palette="iron")


def test_process_pool_results_are_accepted():
    raw = scene(96, 64, seed=4)
    ctx = multiprocessing.get_context("spawn")
    with concurrent.futures.ProcessPoolExecutor(max_workers=1, mp_context=ctx) as pool:
        made = pool.submit(np.copy, raw).result()  # an array made in another process
        picture = pool.submit(_colorize_in_worker, raw).result()
    np.testing.assert_array_equal(tessivar.colorize(made, palette="iron"), picture)


def test_dask_worker_takes_and_returns_arrays(tmp_path):
    distributed = pytest.importorskip("distributed")
    raw = scene(96, 64, seed=5)
    palette = tessivar.palette_rgb("rainbow")
    path = write_pgm(tmp_path / "a.pgm", raw)
    with distributed.LocalCluster(n_workers=1, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster) as client:
            on_worker = client.submit(tessivar.colorize, raw, palette=palette, pure=False).result(timeout=60)
            back = client.submit(np.copy, raw, pure=False).result(timeout=60)
            # A File and a Frame sent to the worker are opened there again.
            f = tessivar.open(path)
            frame_raw = client.submit(lambda fr: fr.raw, f[0], pure=False).result(timeout=60)
            size = client.submit(lambda fl: (fl.width, fl.height, len(fl)), f, pure=False).result(timeout=60)
    np.testing.assert_array_equal(on_worker, tessivar.colorize(raw, palette=palette))
    np.testing.assert_array_equal(tessivar.colorize(back, palette=palette), on_worker)
    np.testing.assert_array_equal(frame_raw, raw)
    assert size == (96, 64, 1)


def test_files_and_frames_pickle_with_their_options(tmp_path):
    frames = [scene(64, 48, seed=k) for k in range(3)]
    path = tmp_path / "clip.raw"
    np.concatenate([f.ravel() for f in frames]).astype("<u2").tofile(path)
    f = tessivar.open(path, raw_size=(64, 48))
    g = pickle.loads(pickle.dumps(f))
    assert (g.path, g.width, g.height, len(g)) == (f.path, 64, 48, 3)
    fr = pickle.loads(pickle.dumps(f[2]))
    assert fr.index == 2
    np.testing.assert_array_equal(fr.raw, frames[2])
    # A file opened from bytes carries them.
    with open(write_pgm(tmp_path / "b.pgm", frames[1]), "rb") as src:
        h = tessivar.open(src)
    np.testing.assert_array_equal(pickle.loads(pickle.dumps(h)).raw, frames[1])
