"""Batches: local processes and a Dask LocalCluster of two worker processes
write the same bytes as one process; failures are collected per file; bad
options and clashing names raise before any work."""

import os

import pytest

import tessivar
import tessivar.batch
from conftest import DATA, data_file, run_tool, scene, write_pgm

OPTIONS = dict(palette="rainbow", alarms=[("above", 45000)], agc="plateau")


@pytest.fixture
def inputs(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    paths = [write_pgm(src / f"scene{k}.pgm", scene(96, 64, seed=k)) for k in range(3)]
    seq = os.path.join(DATA, "sample.seq")
    if os.path.exists(seq):
        paths.append(seq)  # two frames: sample-0000.png, sample-0001.png
    return paths


def contents(result):
    out = {}
    for path, names in result.written.items():
        for n in names:
            with open(n, "rb") as f:
                out[os.path.basename(n)] = f.read()
    return out


def run(paths, tmp_path, name, **kw):
    out = tmp_path / name
    out.mkdir()
    return tessivar.batch.render(paths, out, progress=False, **dict(OPTIONS, **kw))


def test_processes_match_one_process_and_failures_are_collected(inputs, tmp_path):
    broken = tmp_path / "in" / "broken.jpg"
    broken.write_bytes(b"\xff\xd8\xff\xe1\x00\x10FLIR\x00")
    paths = inputs + [str(broken)]
    one = run(paths, tmp_path, "one", processes=1)
    many = run(paths, tmp_path, "many", processes=2)
    assert not one.ok and list(one.failures) == [str(broken)]
    assert str(broken) in one.failures[str(broken)]
    assert many.failures == one.failures
    assert list(many.written) == inputs
    assert contents(many) == contents(one) and len(contents(one)) >= 3
    # The files are the tool's pictures: the same as rendering here.
    r = next(tessivar.open(inputs[0]).render(**OPTIONS))
    r.save_png(tmp_path / "direct.png")
    assert (tmp_path / "direct.png").read_bytes() == contents(one)["scene0.png"]


def test_bad_options_and_clashing_names_raise_first(inputs, tmp_path):
    with pytest.raises(ValueError, match="palette"):
        run(inputs, tmp_path, "a", palette="sepia")
    twin = tmp_path / "twin"
    twin.mkdir()
    other = write_pgm(twin / "scene0.pgm", scene(96, 64, seed=9))
    with pytest.raises(ValueError, match="would both write"):
        run(inputs + [other], tmp_path, "b")
    seq = os.path.join(DATA, "sample.seq")
    if os.path.exists(seq):  # its numbered pictures are planned too
        clash = write_pgm(twin / "sample-0001.pgm", scene(96, 64, seed=3))
        with pytest.raises(ValueError, match="numbered file sample-0001.png"):
            run([seq, clash], tmp_path, "c")
    with pytest.raises(ValueError, match="raw_size width must be 1..65535, got -1"):
        run(inputs, tmp_path, "d", raw_size=(-1, 480))
    with pytest.raises(NotADirectoryError):
        tessivar.batch.render(inputs, inputs[0], progress=False)
    assert not any((tmp_path / d).exists() and os.listdir(tmp_path / d) for d in ("a", "b", "c", "d"))


def test_dask_local_cluster_matches_one_process(inputs, tmp_path):
    distributed = pytest.importorskip("distributed")
    one = run(inputs, tmp_path, "one", processes=1)
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None, silence_logs=40) as cluster:
        with distributed.Client(cluster) as client:
            on_cluster = run(inputs, tmp_path, "cluster", client=client)
        by_address = run(inputs[:2], tmp_path, "address", scheduler=cluster.scheduler_address)
    assert on_cluster.ok and by_address.ok
    assert contents(on_cluster) == contents(one)
    assert list(by_address.written) == inputs[:2]


def test_damaged_sequence_is_a_failure_with_the_tools_names(tmp_path):
    src = tmp_path / "in"
    src.mkdir()
    with open(data_file("sample.seq"), "rb") as f:
        data = f.read()
    broken = src / "broken_trunc.seq"
    broken.write_bytes(data[: len(data) * 3 // 4])  # the second frame cut short
    whole = write_pgm(src / "whole.pgm", scene(96, 64))
    for processes in (1, 2):
        out = tmp_path / f"out{processes}"
        result = tessivar.batch.render([str(broken), whole], out, progress=False, processes=processes)
        assert not result.ok and list(result.failures) == [str(broken)]
        message = result.failures[str(broken)]
        assert message.startswith(f"{broken}: ") and message.count(str(broken)) == 1
        assert "the complete frame before it was rendered" in message
        assert result.written == {str(broken): [str(out / "broken_trunc-0000.png")], whole: [str(out / "whole.png")]}
        assert sorted(os.listdir(out)) == ["broken_trunc-0000.png", "whole.png"]


def test_default_worker_count_follows_the_cpu_affinity(inputs, tmp_path, monkeypatch):
    import concurrent.futures

    seen = []
    real = concurrent.futures.ProcessPoolExecutor

    def pool(max_workers=None, **kw):
        seen.append(max_workers)
        return real(max_workers=max_workers, **kw)

    monkeypatch.setattr(concurrent.futures, "ProcessPoolExecutor", pool)
    monkeypatch.setattr(os, "sched_getaffinity", lambda pid: {3, 5})
    monkeypatch.setattr(os, "cpu_count", lambda: 64)
    result = tessivar.batch.render(inputs, tmp_path / "out", progress=False)
    assert result.ok and seen == [2]


def test_rendering_warnings_are_kept_per_file(tmp_path):
    path = write_pgm(tmp_path / "a.pgm", scene(97, 64))
    result = tessivar.batch.render([path], tmp_path / "out", progress=False, processes=1)
    assert result.ok and any("odd" in w for w in result.warnings[path])


def test_survey_spans_the_whole_batch_and_all_each_file(tmp_path):
    jpg, seq = data_file("ir_2412.jpg"), data_file("sample.seq")
    tops = {}
    for span in ("all", "survey"):
        out = tmp_path / span
        result = tessivar.batch.render([jpg, seq], out, span=span, processes=1)
        assert result.ok, result.failures
        assert (result.survey is not None) == (span == "survey")
        # The tool's pictures, byte for byte.
        tool_dir = tmp_path / f"tool-{span}"
        run_tool("render", jpg, seq, "--out-dir", tool_dir, "--span", span)
        for name in ("ir_2412.png", "sample-0000.png", "sample-0001.png"):
            assert (out / name).read_bytes() == (tool_dir / name).read_bytes(), (span, name)
        tops[span] = result.survey
    assert tops["survey"] == (17220, 20817)  # the heron and the sequence together
    # The heron alone spans its own range under "all", the batch's under "survey".
    assert (tmp_path / "all" / "ir_2412.png").read_bytes() != (tmp_path / "survey" / "ir_2412.png").read_bytes()
