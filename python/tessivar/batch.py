"""Rendering many files: in local processes, or on a Dask cluster.

``render(paths, out_dir, **options)`` renders every frame of every file to
PNG pictures in out_dir, exactly as ``tessivar render`` would, and returns a
BatchResult. A file that fails is recorded with its message; the others
carry on. Given a ``dask.distributed`` Client (``client=``) or a scheduler
address (``scheduler=``), the same work runs on that cluster: each task
opens its own file and renders it, so only paths, options and the names
of the written files travel; the workers must see the same file system.
"""

from __future__ import annotations

import concurrent.futures as _cf
import multiprocessing as _mp
import os as _os
import sys as _sys
import warnings as _warnings
from dataclasses import dataclass, field

__all__ = ["render", "render_file", "BatchResult"]

# A plausible calibration used only to check options before any work starts
# (degrees Celsius need one); each file is then rendered with its own.
_CHECK_CALIBRATION = {
    "planck_r1": 21106.77, "planck_b": 1501.0, "planck_f": 1.0, "planck_o": -7340.0,
    "planck_r2": 0.012545258, "emissivity": 0.95, "display_raw": (0, 65535),
}


@dataclass
class BatchResult:
    """written: input path -> the PNG files written for it, in frame order.
    failures: input path -> the message of what went wrong. A damaged
    sequence is in both: its complete frames are written, and the damage is
    its failure, as the tool reports it. warnings: input path -> what the
    rendering warned about (settings that are probably not what was meant).
    survey: with span="survey", the raw range (low, high) of every frame of
    the batch, read once before any file, that every picture's span covers."""

    written: dict = field(default_factory=dict)
    failures: dict = field(default_factory=dict)
    warnings: dict = field(default_factory=dict)
    survey: tuple | None = None  # span="survey": (low, high) raw range of every frame of the batch

    @property
    def ok(self) -> bool:
        """True when every file was rendered whole."""
        return not self.failures


def _damage_message(path: str, damage: str, count: int) -> str:
    kept = "the complete frame before it was rendered" if count == 1 else \
        f"the {count} complete frames before it were rendered"
    return f"{path}: {damage} ({kept})"


def render_file(path: str, out_dir: str, options: dict | None = None):
    """Renders every frame of one file into out_dir and returns (path,
    written, error, warnings): the files written (``NAME.png``, or
    ``NAME-0000.png``, ... for sequences, damaged ones included, as the
    tool names them), the error's message or None, and the warnings given.
    Never raises for a bad file: this is the task a batch runs for each
    file."""
    import warnings as _w

    import tessivar

    options = dict(options or {})
    bar = options.pop("bar", True)
    raw_size = options.pop("raw_size", None)
    params = options.pop("params", None)
    materials = options.pop("materials", None)
    raw_range = options.pop("raw_range", None)  # a survey's range
    written: list = []
    with _w.catch_warnings(record=True) as caught:
        _w.simplefilter("always")
        try:
            with tessivar.open(path, raw_size=raw_size, params=params, materials=materials) as f:
                # A damaged file counts its lost frame, as the tool does, so a
                # sequence cut to one frame is still numbered.
                names = tessivar._tessivar._output_names(_os.path.join(out_dir, _stem(path) + ".png"), path,
                                                         len(f) + (1 if f.damage else 0))
                for name, rendering in zip(names, f.render(raw_range=raw_range, **options)):
                    rendering.save_png(name, bar=bar)
                    written.append(name)
                error = _damage_message(path, f.damage, len(f)) if f.damage else None
        except Exception as e:  # noqa: BLE001 - every failure is reported per file
            error = str(e) if isinstance(e, tessivar.Error) else f"{type(e).__name__}: {e}"
    # The damage is the error; the rest are this file's warnings.
    notes = [str(w.message) for w in caught if not (error and str(w.message).startswith(f"{path}: "))]
    return path, written if written or error is None else None, error, notes


def _tessivar_native():
    import tessivar

    return tessivar._tessivar


def _stem(path: str) -> str:
    return _os.path.splitext(_os.path.basename(path))[0]


def _progress(total: int, progress):
    show = _sys.stderr.isatty() if progress is None else bool(progress)
    if not show:
        return None
    try:
        from tqdm import tqdm
    except ImportError:
        return None
    return tqdm(total=total, unit="file", file=_sys.stderr)


def _check(paths, out_dir, options, raw_size=None, params=None, materials=None):
    import tessivar

    if _os.path.exists(out_dir) and not _os.path.isdir(out_dir):
        raise NotADirectoryError(f"{out_dir}: not a directory")
    # A bad parameter or material file stops the batch before any work.
    tessivar._tessivar._check_parameters(params, materials)
    # Every picture name, numbered ones included, against the others and the inputs.
    tessivar._tessivar._check_batch(paths, out_dir, raw_size)
    opts = {k: v for k, v in options.items() if k not in ("bar", "raw_size")}
    # Unknown or bad options raise here, once, rather than in every task.
    with _warnings.catch_warnings():
        _warnings.simplefilter("ignore")  # about the trial's range, not the files'
        tessivar.Engine(64, 64, raw_range=(0, 65535), calibration=_CHECK_CALIBRATION, **opts).close()


def render(paths, out_dir, *, client=None, scheduler=None, processes=None, progress=None, bar=True,
           raw_size=None, params=None, materials=None, **options) -> BatchResult:
    """Renders every file in paths (every frame of sequences) to PNG in out_dir
    (created when missing).

    processes: worker processes on this machine (default: one per CPU this
    process may use, ``os.sched_getaffinity``, at most one per file; 1
    renders in this process). client: a
    ``dask.distributed.Client``; scheduler: a scheduler address such as
    ``"tcp://10.0.0.5:8786"`` (a client is opened and closed for the call).
    progress: a bar on standard error (tqdm); by default only when that is
    a terminal. bar: the colour bar beside each picture. params and
    materials: a parameter file and a material file, as for tessivar.open
    (each file gets the values of its matching rows; a matching file without
    calibration fails). Other options as for tessivar.Engine. Per-file
    failures are collected in the result; bad options raise ValueError, a
    bad parameter or material file FileError (FileNotFoundError when
    missing), before any work.
    """
    paths = [_os.fspath(p) for p in paths]
    out_dir = _os.fspath(out_dir)
    # Absolute, so that workers in other folders find them.
    params = None if params is None else _os.path.abspath(_os.fspath(params))
    materials = None if materials is None else _os.path.abspath(_os.fspath(materials))
    _check(paths, out_dir, options, raw_size, params, materials)
    _os.makedirs(out_dir, exist_ok=True)
    task_options = dict(options, bar=bar, raw_size=raw_size, params=params, materials=materials)
    result = BatchResult()
    if options.get("span") == "survey":
        # One span over the batch: every frame read once here, as the tool
        # does, each file then spanning that range.
        survey = _tessivar_native()._survey_range(paths, raw_size)
        if survey is not None:
            result.survey = (survey[0], survey[1])
            task_options["raw_range"] = result.survey
    bar_ = _progress(len(paths), progress)

    def record(outcome):
        path, written, error, notes = outcome
        if written is not None:
            result.written[path] = written
        if error is not None:
            result.failures[path] = error
        if notes:
            result.warnings[path] = notes
        if bar_ is not None:
            bar_.update(1)

    try:
        if client is not None or scheduler is not None:
            _run_dask(paths, out_dir, task_options, client, scheduler, record)
        elif processes == 1 or len(paths) <= 1:
            for p in paths:
                record(render_file(p, out_dir, task_options))
        else:
            n = min(processes or _usable_cpus(), len(paths))
            # spawn: workers start clean, whatever threads this process runs.
            with _cf.ProcessPoolExecutor(max_workers=n, mp_context=_mp.get_context("spawn")) as pool:
                futures = {pool.submit(render_file, p, out_dir, task_options): p for p in paths}
                for fut in _cf.as_completed(futures):
                    record(_outcome(fut, futures[fut]))
    finally:
        if bar_ is not None:
            bar_.close()
    # Results in the order of paths.
    result.written = {p: result.written[p] for p in paths if p in result.written}
    result.failures = {p: result.failures[p] for p in paths if p in result.failures}
    result.warnings = {p: result.warnings[p] for p in paths if p in result.warnings}
    return result


def _usable_cpus() -> int:
    # The CPUs this process may run on (taskset, cgroups' cpusets), not all
    # the machine has.
    try:
        return max(1, len(_os.sched_getaffinity(0)))
    except (AttributeError, OSError):
        return _os.cpu_count() or 1


def _outcome(fut, path):
    # A task that could not run at all (a worker lost, a pool broken) is
    # that file's failure too.
    try:
        return fut.result()
    except Exception as e:  # noqa: BLE001
        return path, None, f"{type(e).__name__}: {e}", []


def _run_dask(paths, out_dir, options, client, scheduler, record):
    try:
        from distributed import Client, as_completed
    except ImportError as e:  # pragma: no cover - depends on the installation
        raise ImportError("a Dask batch needs dask.distributed (Debian: python3-distributed)") from e
    own = None
    if client is None:
        own = client = Client(scheduler)
    try:
        futures = client.map(render_file, paths, out_dir=out_dir, options=options, pure=False)
        owner = {fut.key: p for fut, p in zip(futures, paths)}
        for fut in as_completed(futures):
            record(_outcome(fut, owner[fut.key]))
    finally:
        if own is not None:
            own.close()
