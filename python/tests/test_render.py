"""Rendering: the same bytes as the tessivar tool for the same options
(NV16 stream, PNG files, raw-to-colour table), input and output array
checks, bad options, and engine errors with their result code."""

import csv
import os

import numpy as np
import pytest

import tessivar
from conftest import SAMPLE_CALIBRATION, data_file, run_tool, scene, write_pgm

# (input, tool arguments, the same options in Python)
CASES = [
    ("jpeg", [], {}),
    ("jpeg", ["--palette", "rainbow", "--alarm", "above:31C"],
     dict(palette="rainbow", alarms=[("above", 31)], unit="C")),
    ("jpeg", ["--agc", "plateau", "--span", "20C:35C", "--alarm", "between:25C:30C", "--alarm", "below:23C",
              "--alarm-palette", "#00ff00", "--nr", "8"],
     dict(agc="plateau", span=(20, 35), unit="C", alarms=[("between", 25, 30), ("below", 23)],
          alarm_colors=["#00ff00"], nr=8)),
    ("jpeg", ["--agc", "heq", "--alarm", "dew", "--alarm-band", "stretched", "--humidity", "70", "--scale", "2"],
     dict(agc="heq", alarms=["dew"], alarm_band="stretched", humidity=70, scale=2)),
    ("seq", ["--damping", "0.5", "--palette", "magma", "--clip", "2"], dict(damping=0.5, palette="magma", clip=2)),
    ("seq", ["--span", "all", "--alarm", "above:30C"], dict(span="all", alarms=[("above", 30)], unit="C")),
    ("pgm", ["--span", "30000:60000", "--alarm", "above:50000", "--raw-map", "rescale", "--alarm-style", "1"],
     dict(span=(30000, 60000), alarms=[("above", 50000)], raw_map="rescale", alarm_style=1)),
    ("jpeg", ["--alarm", "above:30C", "--alarm", "below:24C", "--alarm-exact", "--emissivity", "0.9"],
     dict(alarms=[("above", 30), ("below", 24)], unit="C", alarm_exact=True)),
    ("odd", ["--palette", "black-hot", "--agc", "plateau", "--plateau", "20"],
     dict(palette="black-hot", agc="plateau", plateau=20)),
    ("jpeg", ["--legend", "report", "--spot", "100,200", "--box", "10,20,30,40", "--markers", "--alarm", "above:31C",
              "--scale", "2"],
     dict(legend="report", spots=[(100, 200)], boxes=[(10, 20, 30, 40)], markers=True, alarms=[("above", 31)],
          unit="C", scale=2)),
    ("jpeg", ["--legend", "report", "--unit", "F", "--no-bar"], dict(legend="report", legend_unit="F", bar=False)),
    ("jpeg", ["--ellipse", "200,50,100,60", "--polygon", "10,10,100,10,50,80", "--profile", "0,400,600,300",
              "--spot", "320,240", "--box", "300,150,80,60", "--markers", "--labels", "--scale", "2"],
     dict(ellipses=[(200, 50, 100, 60)], polygons=[[(10, 10), (100, 10), (50, 80)]], profiles=[(0, 400, 600, 300)],
          spots=[(320, 240)], boxes=[(300, 150, 80, 60)], markers=True, labels=True, scale=2)),
    ("pgm", ["--ellipse", "1,2,40,30", "--profile", "95,0,0,63", "--labels"],
     dict(ellipses=[(1, 2, 40, 30)], profiles=[(95, 0, 0, 63)], labels=True)),
    ("seq", ["--spot", "5,5", "--markers", "--size", "1280x960"], dict(spots=[(5, 5)], markers=True, size=(1280, 960))),
    # Labels given to regions are drawn without --labels; an averaged spot
    # outlines its square (cut at the frame's edge for the second).
    ("jpeg", ["--spot", "320,240:average=9:label=Hot_1", "--spot", "1,1:average=5", "--box", "300,150,80,60:label=roof",
              "--ellipse", "200,50,100,60:label=e-1", "--polygon", "10,10,100,10,50,80:label=tri",
              "--profile", "0,400,600,300:label=cut", "--scale", "2"],
     dict(spots=[(320, 240, {"average": 9, "label": "Hot_1"}), (1, 1, {"average": 5})],
          boxes=[(300, 150, 80, 60, {"label": "roof"})], ellipses=[(200, 50, 100, 60, {"label": "e-1"})],
          polygons=[[(10, 10), (100, 10), (50, 80), {"label": "tri"}]], profiles=[(0, 400, 600, 300, {"label": "cut"})],
          scale=2)),
    # With --labels: the given names and the defaults of the others side by side.
    ("pgm", ["--spot", "40,30:label=a1", "--spot", "90,60", "--box", "4,5,10,3", "--ellipse", "1,2,40,30:label=Zone",
             "--labels", "--markers"],
     dict(spots=[(40, 30, {"label": "a1"}), (90, 60)], boxes=[(4, 5, 10, 3)], ellipses=[(1, 2, 40, 30, {"label": "Zone"})],
          labels=True, markers=True)),
    # Span, alarm and the plain legend's labels in the unit.
    ("jpeg", ["--unit", "F", "--span", "70F:95F", "--alarm", "above:88F"],
     dict(unit="F", span=(70, 95), alarms=[("above", 88)])),
    ("jpeg", ["--unit", "K", "--alarm", "between:298.15K:300.15K"], dict(unit="K", alarms=[("between", 298.15, 300.15)])),
    # Pixels without a temperature: the plain legend's note.
    ("jpeg", ["--emissivity", "0.1", "--reflected", "30"], dict()),
]


def input_path(kind, tmp_path):
    if kind == "jpeg":
        return data_file("ir_2412.jpg")
    if kind == "seq":
        return data_file("sample.seq")
    if kind == "pgm":
        return write_pgm(tmp_path / "scene.pgm", scene(96, 64))
    return write_pgm(tmp_path / "odd.pgm", scene(95, 64, seed=3, top=16000))


def numbered(path, i, count):
    stem, ext = os.path.splitext(path)
    return path if count == 1 else f"{stem}-{i:04d}{ext}"


@pytest.mark.parametrize("kind, args, options", CASES, ids=[f"{c[0]}:{' '.join(c[1]) or 'defaults'}" for c in CASES])
def test_same_bytes_as_the_tool(tmp_path, kind, args, options):
    src = input_path(kind, tmp_path)
    radiometry = {"--emissivity": "emissivity", "--reflected": "reflected_temp"}
    overrides = {radiometry[a]: float(args[i + 1]) for i, a in enumerate(args) if a in radiometry}
    tool_png, tool_yuv, tool_lut = (str(tmp_path / n) for n in ("tool.png", "tool.nv16", "tool.csv"))
    run_tool("render", src, "-o", tool_png, "--yuv", tool_yuv, "--lut", tool_lut, *args)
    f = tessivar.open(src, **overrides)
    options = dict(options)
    bar = options.pop("bar", True)
    renderings = list(f.render(**options))
    assert len(renderings) == len(f)
    with open(tool_yuv, "rb") as y:
        assert b"".join(r.nv16().tobytes() for r in renderings) == y.read()
    for i, r in enumerate(renderings):
        ours = str(tmp_path / f"py-{i}.png")
        r.save_png(ours, bar=bar)
        with open(ours, "rb") as a, open(numbered(tool_png, i, len(f)), "rb") as b:
            assert a.read() == b.read(), f"frame {i}: PNG differs"
        with open(numbered(tool_lut, i, len(f))) as t:
            rows = list(csv.reader(t))[1:]
        table = np.array([[int(v) for v in row[-3:]] for row in rows], dtype=np.uint8)
        np.testing.assert_array_equal(r.lut, table)
        gray_col = -7
        np.testing.assert_array_equal(r.gray_lut, np.array([int(row[gray_col]) for row in rows], dtype=np.uint8))
    # The picture without the bar (and without marks) is the engine's picture.
    r = renderings[-1]
    if not {"spots", "boxes", "markers", "legend", "ellipses", "polygons", "profiles"} & set(options):
        np.testing.assert_array_equal(r.picture(bar=False), r.rgb())
    assert r.picture().shape[1] > r.width


def test_outputs_in_place_orders_and_legend():
    raw = scene(96, 64)
    with tessivar.Engine(96, 64, palette="iron", alarms=[("above", 40000)], scale=2) as e:
        assert (e.width, e.height) == (192, 128)
        out = np.zeros((128, 192, 3), np.uint8)
        nv16 = np.zeros((256, 192), np.uint8)
        r = e.render(raw, out=out, nv16_out=nv16)
        np.testing.assert_array_equal(out, r.rgb())
        np.testing.assert_array_equal(nv16, r.nv16())
        bgr = e.render(raw, order="bgr").rgb("bgr")
        np.testing.assert_array_equal(bgr, out[..., ::-1])
        assert e.colorize(raw, out=out) is out
        assert r.legend.shape[1:] == (20, 3) and 1 <= r.legend.shape[0] <= 256
        assert r.lut.shape == (16384, 3) and r.lut_yuv.dtype == np.uint32
    # The table's colours are the picture's colours: a flat frame shows the
    # table entry of its mapped level.
    flat = np.full((64, 96), 20000, np.uint16)
    e = tessivar.Engine(96, 64, palette="iron", span=(10000, 30000))
    r = e.render(flat)
    assert "1 bit" in e.mapping  # the automatic mapping of this frame: 20000 >> 1
    assert tuple(r.rgb()[10, 10]) == tuple(r.lut[20000 >> 1])
    np.testing.assert_array_equal(tessivar.colorize(raw), tessivar.Engine(96, 64).colorize(raw))


def _frame():
    return scene(96, 64)


# (what is passed, exception, words of the message)
BAD_INPUTS = [
    (lambda: _frame().astype(np.int32), TypeError, "uint16"),
    (lambda: _frame().astype(np.float32), TypeError, "uint16"),
    (lambda: _frame().astype(">u2"), TypeError, "native byte order"),
    (lambda: _frame().tolist(), TypeError, "numpy array"),
    (lambda: _frame()[:, ::2].copy()[:, :48].T, ValueError, "C-contiguous"),
    (lambda: np.asfortranarray(_frame()), ValueError, "C-contiguous"),
    (lambda: _frame()[None], ValueError, "2-D"),
]


@pytest.mark.parametrize("make, exc, words", BAD_INPUTS)
def test_wrong_inputs_name_the_expected_form(make, exc, words):
    with pytest.raises(exc, match=words):
        tessivar.colorize(make())


@pytest.mark.parametrize("kwargs, exc, words", [
    (dict(raw=np.zeros((64, 90), np.uint16)), ValueError, r"shape \(64, 96\)"),
    (dict(out=np.zeros((64, 96, 3), np.int16)), TypeError, "uint8"),
    (dict(out=np.zeros((64, 96), np.uint8)), ValueError, r"shape \(64, 96, 3\)"),
    (dict(out=np.zeros((64, 96, 3), np.uint8)[::-1]), ValueError, "C-contiguous"),
    (dict(out=np.zeros((64, 96, 3), np.uint8).view()), None, None),
    (dict(nv16_out=np.zeros((64, 96), np.uint8)), ValueError, r"shape \(128, 96\)"),
    (dict(order="rgba"), ValueError, "order"),
])
def test_engine_checks_its_arrays_before_work(kwargs, exc, words):
    e = tessivar.Engine(96, 64)
    raw = kwargs.pop("raw", _frame())
    if exc is None:
        e.render(raw, **kwargs)
        return
    with pytest.raises(exc, match=words):
        e.render(raw, **kwargs)


def test_renderings_arrays_fill_out_and_check_it():
    r = tessivar.Engine(96, 64, palette="iron").render(_frame())
    out, nv16 = np.zeros((64, 96, 3), np.uint8), np.zeros((128, 96), np.uint8)
    assert r.rgb("bgr", out=out) is out and r.nv16(out=nv16) is nv16
    np.testing.assert_array_equal(out, r.rgb()[..., ::-1])
    np.testing.assert_array_equal(nv16, r.nv16())
    for call, exc, words in [(lambda: r.rgb("rgba"), ValueError, "order must be 'rgb' or 'bgr'"),
                             (lambda: r.rgb(out=np.zeros((64, 96), np.uint8)), ValueError, r"shape \(64, 96, 3\)"),
                             (lambda: r.nv16(out=np.zeros((128, 96), np.int16)), TypeError, "uint8"),
                             (lambda: r.rgb(order=3), TypeError, "order must be a string")]:
        with pytest.raises(exc, match=words):
            call()


def test_read_only_output_is_refused():
    out = np.zeros((64, 96, 3), np.uint8)
    out.flags.writeable = False
    with pytest.raises(ValueError, match="writable"):
        tessivar.colorize(_frame(), out=out)


CAL = SAMPLE_CALIBRATION


@pytest.mark.parametrize("options, exc, words", [
    (dict(palette="sepia"), ValueError, "palette 'sepia': unknown palette; choose white-hot"),
    (dict(palette=np.zeros((255, 3), np.uint8)), ValueError, r"\(256, 3\)"),
    (dict(agc="gamma"), ValueError, "agc"),
    (dict(unit="R"), ValueError, "unit"),
    (dict(span=(30000, 20000)), ValueError, "span"),
    (dict(span=(1,)), ValueError, "span"),
    (dict(span="most"), ValueError, "span"),
    (dict(alarms=[("hotter", 3)]), ValueError, "is not an alarm"),
    (dict(alarms=[("above", 1, 2)]), ValueError, "needs one threshold"),
    (dict(alarms=[("above", -5)]), ValueError, "alarm"),
    (dict(alarms=[("dew", 3)]), ValueError, "dew takes no value"),
    (dict(alarms=[("between", 30, 20)], unit="C", calibration=CAL), ValueError, "LO above HI"),
    (dict(alarms=[("above", 30)] * 129), ValueError, "at most 128"),
    (dict(alarms=[("between", 30000, 20000)]), ValueError, "LO above HI"),
    (dict(alarms=[("above", "warm")]), TypeError, "number"),
    (dict(alarms=[("above", 30)], unit="C"), ValueError, "calibration"),
    (dict(alarms=["dew"]), ValueError, "calibration"),
    (dict(alarm_colors=["mauve"]), ValueError, "neither a colour"),
    (dict(clip=60), ValueError, "clip"),
    (dict(damping=1), ValueError, "damping"),
    (dict(nr=200), ValueError, "noise-reduction"),
    (dict(scale=0), ValueError, "scale"),
    (dict(alarm_style=3), ValueError, "alarm style must be 0 or 1"),
    (dict(raw_map="log"), ValueError, "raw_map"),
    (dict(gain=2), TypeError, "unknown rendering option 'gain'"),
    (dict(calibration={"planck_r1": 0}), ValueError, "Planck"),
    (dict(calibration=dict(CAL, emisivity=1)), ValueError, "unknown calibration entry"),
])
def test_bad_options_raise_before_any_frame(options, exc, words):
    with pytest.raises(exc, match=words):
        tessivar.Engine(96, 64, **options)


def test_engine_refusal_carries_code_and_words():
    with pytest.raises(tessivar.EngineError) as info:
        tessivar.Engine(4000, 4000, scale=16)
    e = info.value
    assert e.code == -22 and e.reason == tessivar.result_text(-22) and e.reason in str(e)
    assert isinstance(e, tessivar.Error) and e.path is None
    with pytest.raises(ValueError, match="32x32"):
        tessivar.Engine(16, 16)


def test_closed_engine_and_celsius_with_a_dict():
    e = tessivar.Engine(96, 64, calibration=CAL, span=(20, 40), unit="C")
    with e:
        e.render(_frame())
    with pytest.raises(ValueError, match="closed"):
        e.render(_frame())
    t = tessivar.celsius(np.array([[17917, 20218]], np.uint16), CAL)
    np.testing.assert_allclose(t, [[22.7, 35.1]], atol=0.05)


def test_dew_point_and_palettes():
    # Air at 20 C and 50 % condenses on surfaces at about 9.3 C.
    assert tessivar.dew_point(20, 50) == pytest.approx(9.3, abs=0.1)
    assert tessivar.dew_point(20, 50, 80) > tessivar.dew_point(20, 50)
    assert "iron" in tessivar.palette_names()
    white = tessivar.palette_rgb("white-hot")
    assert white.shape == (256, 3) and tuple(white[0]) == (0, 0, 0) and tuple(white[255]) == (255, 255, 255)
    # A palette given as colours renders as the named one does.
    raw = _frame()
    np.testing.assert_array_equal(tessivar.colorize(raw, palette=tessivar.palette_rgb("iron")),
                                  tessivar.colorize(raw, palette="iron"))


# Calls that once leaked the binding's internals: (call, exception, words).
# Each names the setting in the module's own words.
@pytest.mark.parametrize("call, exc, words", [
    (lambda: tessivar.colorize(np.zeros((0, 0), np.uint16)), ValueError, "0x0 is below the 32x32"),
    (lambda: tessivar.colorize(np.zeros((1, 1), np.uint16)), ValueError, "1x1 is below the 32x32"),
    (lambda: tessivar.colorize(np.zeros((1, 10**6), np.uint16)), ValueError, "width must be 0..16384, got 1000000"),
    (lambda: tessivar.Engine(-1, 5), ValueError, "width must be 0..16384, got -1"),
    (lambda: tessivar.Engine(96.5, 64), ValueError, "width must be a whole number"),
    (lambda: tessivar.Engine("96", 64), TypeError, "width must be a number, got str"),
    (lambda: tessivar.Engine(96, 64, scale=-1), ValueError, "scale must be 1..16, got -1"),
    (lambda: tessivar.Engine(96, 64, nr=1.5), ValueError, "nr must be a whole number, got 1.5"),
    (lambda: tessivar.Engine(96, 64, alarm=["above:30"]), TypeError, "use alarms="),
    (lambda: tessivar.Engine(96, 64, span="all"), ValueError, "whole recording needs a source with frames"),
    (lambda: tessivar.Engine(96, 64, spots=[(96, 0)]), ValueError, "spot 96,0 lies outside the 96x64 frame"),
    (lambda: tessivar.Engine(96, 64, boxes=[(90, 0, 7, 1)]), ValueError, "box 90,0,7,1 lies outside"),
    (lambda: tessivar.Engine(96, 64, boxes=[(1, 2, 3)]), ValueError, r"\(x, y, width, height\)"),
    (lambda: tessivar.Engine(96, 64, ellipses=[(90, 0, 7, 1)]), ValueError, "reaches outside"),
    (lambda: tessivar.Engine(96, 64, polygons=[[(0, 0), (97, 0), (5, 5)]]), ValueError, "outside"),
    (lambda: tessivar.Engine(96, 64, polygons=[[(0, 0), (9, 0)]]), ValueError, "3 or more"),
    (lambda: tessivar.Engine(96, 64, profiles=[(0, 0, 96, 1)]), ValueError, "profile 0,0,96,1 reaches outside"),
    (lambda: tessivar.Engine(96, 64, labels=1), TypeError, "labels must be True or False"),
    # A region's own options, read by the host as the tool's :KEY=VALUE list.
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"label": "a:emissivity=0.1"})]), ValueError, "must be 1..24 letters"),
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"label": "x" * 25})]), ValueError, "must be 1..24 letters"),
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"label": "-a"})]), ValueError, "not starting with '-'"),
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"label": 3})]), TypeError, "label must be a string"),
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"average": 4})]), ValueError, "not an odd N from 1 to 255"),
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"average": 257})]), ValueError, "not an odd N from 1 to 255"),
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"average": 3.0})]), TypeError, "average must be a whole number"),
    (lambda: tessivar.Engine(96, 64, spots=[(5, 5, {"average": True})]), TypeError, "average must be a whole number"),
    (lambda: tessivar.Engine(96, 64, boxes=[(5, 5, 3, 3, {"average": 3})]), ValueError, "only a spot takes average"),
    (lambda: tessivar.Engine(96, 64, ellipses=[(5, 5, 3, 3, {"size": 3})]), ValueError, "unknown region value 'size'"),
    (lambda: tessivar.Engine(96, 64, profiles=[(0, 0, 9, 9, {"emissivity": 0.5})]), ValueError, "takes only a label"),
    (lambda: tessivar.Engine(96, 64, profiles=[(0, 0, 9, 9, {"average": 3})]), ValueError, "only a spot takes average"),
    (lambda: tessivar.Engine(96, 64, polygons=[[(0, 0), (9, 0), {"label": "p"}]]), ValueError, "3 or more"),
    (lambda: tessivar.Engine(96, 64, ellipses=[(5, 5, 9, 9, {"emissivity": 0.5})]), ValueError, "needs a calibration"),
    (lambda: tessivar.Engine(96, 64, polygons=[[(0, 0), (9, 0), (5, 5), {"material": "brick"}]]), ValueError,
     "needs a calibration"),
    (lambda: tessivar.Engine(96, 64, legend="fancy"), ValueError, "legend must be 'plain' or 'report'"),
    (lambda: tessivar.Engine(96, 64, legend_unit="R"), ValueError, "'C', 'K' or 'F'"),
    (lambda: tessivar.Engine(96, 64, markers="yes"), TypeError, "markers must be True or False"),
    (lambda: tessivar.Engine(96, 64, clip="5"), TypeError, "clip must be a number, got str"),
    (lambda: tessivar.Engine(96, 64, raw_range=(-1, 5)), ValueError, "raw_range LO must be 0..65535"),
    (lambda: tessivar.Engine(96, 64, raw_range=5), ValueError, r"raw_range must be \(LO, HI\)"),
    (lambda: tessivar.Engine(96, 64, calibration=[1, 2]), TypeError, "calibration must be a File, a Frame or a dict"),
    (lambda: tessivar.Engine(96, 64, agc=3), TypeError, "agc must be a string"),
    (lambda: tessivar.Engine(96, 64, alarm_exact=1), TypeError, "alarm_exact must be True or False"),
    (lambda: tessivar.Engine(96, 64, scale=2, size=(192, 128)), ValueError, "exclude each other"),
    (lambda: tessivar.Engine(96, 64, size=(150, 100)), ValueError, "not a whole multiple"),
    (lambda: tessivar.Engine(96, 64, span="camera"), ValueError, "span='camera' needs"),
    (lambda: tessivar.Engine(96, 64, calibration=dict(CAL, emissivity=np.ones(3))), TypeError,
     "calibration emissivity must be a number, got ndarray"),
    (lambda: tessivar.temperatures(_frame(), dict(CAL, emissivity="high")), TypeError, "calibration emissivity"),
    (lambda: tessivar.raw_from_celsius("31", CAL), TypeError, "celsius must be a number"),
    (lambda: tessivar.raw_from_celsius(31, 5), TypeError, "calibration must be a File, a Frame or a dict"),
    (lambda: tessivar.dew_point(20, 0), ValueError, r"humidity and target humidity must be in \(0, 100\]"),
    (lambda: tessivar.dew_point(20, 150), ValueError, r"\(0, 100\]"),
    (lambda: tessivar.dew_point(20, 50, 0), ValueError, r"\(0, 100\]"),
    (lambda: tessivar.dew_point(float("nan"), 50), ValueError, "finite"),
    (lambda: tessivar.box(_frame(), 0, 0, 2**40, 1), ValueError, "reaches outside the 96x64 frame"),
    (lambda: tessivar.box(_frame(), 0, 0, 97, 1), ValueError, "reaches outside the 96x64 frame"),
    (lambda: tessivar.spot(_frame(), -1, 0), ValueError, "0 or more"),
])
def test_errors_in_the_modules_own_words(call, exc, words):
    with pytest.raises(exc, match=words) as info:
        call()
    assert "incompatible" not in str(info.value) and "Unable to cast" not in str(info.value)


@pytest.mark.parametrize("name, exc, words", [
    ("missing/p.png", tessivar.FileError, "cannot create output"),
    ("p.jpg", ValueError, "extension names another format"),
    ("/dev/tessivar-{}.png", ValueError, "will not create a new file in /dev"),
])
def test_save_png_checks_where_it_writes(tmp_path, name, exc, words):
    import uuid

    path = name.format(uuid.uuid4().hex) if name.startswith("/") else str(tmp_path / name)
    r = tessivar.Engine(96, 64).render(_frame())
    try:
        with pytest.raises(exc, match=words) as info:
            r.save_png(path)
        if exc is tessivar.FileError:
            assert info.value.path == path and info.value.reason
        assert not os.path.exists(path)
    finally:
        if path.startswith("/dev/") and os.path.isfile(path):
            os.remove(path)  # written by a fault: not left behind


def test_dew_point_in_range_still_answers():
    assert tessivar.dew_point(20, 100) == pytest.approx(20, abs=0.05)


def test_size_and_scale_give_the_same_picture():
    raw = scene(96, 64)
    with tessivar.Engine(96, 64, size=(288, 192)) as e:
        assert (e.width, e.height) == (288, 192)
        np.testing.assert_array_equal(e.colorize(raw), tessivar.colorize(raw, scale=3))


def test_span_all_of_one_frame_is_its_own_range():
    raw = scene(96, 64)
    np.testing.assert_array_equal(tessivar.colorize(raw, span="all"),
                                  tessivar.colorize(raw, span=(int(raw.min()), int(raw.max()))))


def test_span_camera_uses_the_saved_display_range():
    raw = scene(96, 64)
    cal = dict(CAL, display_raw=(25000, 40000))
    np.testing.assert_array_equal(tessivar.colorize(raw, calibration=cal, span="camera"),
                                  tessivar.colorize(raw, calibration=cal, span=(25000, 40000)))


# colorize() gives the warnings that Engine.render gives, worded for Python.
@pytest.mark.parametrize("options, words", [
    (dict(alarms=[("above", 31)]), r'alarm threshold 31 is taken as a raw count.*pass unit="C"'),
    (dict(span=(20, 200), unit="C"), "span 200.*lies beyond the highest value.*clipped"),
])
def test_colorize_warns_as_render_does(options, words):
    raw = np.full((64, 96), 17917, np.uint16)
    raw[:, 48:] = 20218
    with pytest.warns(UserWarning, match=words) as record:
        tessivar.colorize(raw, calibration=CAL, **options)
    assert all("write 31C" not in str(w.message) for w in record)
    assert record[0].filename == __file__  # said at the caller's line
    with pytest.warns(UserWarning, match=words):
        tessivar.Engine(96, 64, calibration=CAL, **options).render(raw)


def test_odd_width_warns_that_a_column_is_left_out():
    raw = scene(97, 64)
    with pytest.warns(UserWarning, match="width 97 is odd.*last column"):
        picture = tessivar.colorize(raw)
    assert picture.shape == (64, 96, 3)


def test_to_pil_gives_the_picture(monkeypatch):
    import sys

    r = tessivar.Engine(96, 64).render(_frame())
    try:
        import PIL  # noqa: F401
    except ImportError:
        PIL = None
    if PIL is not None:
        img = r.to_pil()
        assert img.mode == "RGB" and img.size == (96, 64)
        np.testing.assert_array_equal(np.asarray(img), r.rgb())
        np.testing.assert_array_equal(np.asarray(r.to_pil(bar=True)), r.picture())
    monkeypatch.setitem(sys.modules, "PIL", None)  # as without Pillow
    with pytest.raises(ImportError, match="python3-pil"):
        r.to_pil()


def _nv16_to_rgb(nv16, width, height):
    """The engine's YUV-to-RGB conversion written out in numpy (64ths,
    rounded half up, clamped), the chroma of each pixel pair shared."""
    y = nv16[:height].astype(np.int64)
    uv = nv16[height:].astype(np.int64)
    u = np.repeat(uv[:, 0::2], 2, axis=1)[:, :width] - 128
    v = np.repeat(uv[:, 1::2], 2, axis=1)[:, :width] - 128

    def ch(x):
        return np.clip((x + 32) >> 6, 0, 255).astype(np.uint8)

    return np.dstack([ch(64 * y + 88 * v), ch(64 * y - 22 * u - 45 * v), ch(64 * y + 111 * u)])


@pytest.mark.parametrize("options", [dict(), dict(palette="rainbow", alarms=[("above", 40000)], scale=3)])
def test_rgb_is_the_engines_conversion_of_its_picture(options):
    raw = scene(96, 64)
    with tessivar.Engine(96, 64, **options) as e:
        r = e.render(raw)
        want = _nv16_to_rgb(r.nv16(), r.width, r.height)
        np.testing.assert_array_equal(r.rgb(), want)
        np.testing.assert_array_equal(r.rgb("bgr"), want[..., ::-1])
        out = np.zeros_like(want)
        e.render(raw, out=out, order="bgr")
        np.testing.assert_array_equal(out, want[..., ::-1])


def test_file_frames_are_read_once(seq):
    f = tessivar.open(seq)
    with f.engine() as e:
        assert e.read_ahead == "" and e.frames_read == 1  # the first frame chooses the mapping
    renderings = list(f.render())
    assert len(renderings) == len(f) == 2
    with f.engine(span="all") as e:
        assert "every frame is read once" in e.read_ahead and e.frames_read == len(f)
    # A File's engine renders the frames it is given with the file's settings.
    with f.engine(palette="magma") as e:
        pushed = [e.render(fr.raw).nv16() for fr in f]
    for a, b in zip(pushed, f.render(palette="magma")):
        np.testing.assert_array_equal(a, b.nv16())


@pytest.mark.parametrize("options, exc, words", [
    (dict(palette="sepia"), ValueError, "unknown palette"),
    (dict(alarms=["dew"]), ValueError, "calibration"),
    (dict(alarms=[("above", 30)], unit="C"), ValueError, "calibration"),
    (dict(span=(30000, 20000)), ValueError, "span"),
    (dict(scale=16, nr=4), None, None),
])
def test_colorize_refuses_settings_as_the_engine_does(options, exc, words):
    raw = scene(96, 64)
    if exc is None:
        assert tessivar.colorize(raw, **options).shape == (64 * 16, 96 * 16, 3)
        return
    with pytest.raises(exc, match=words):
        tessivar.colorize(raw, **options)
    with pytest.raises(exc, match=words):
        tessivar.Engine(96, 64, **options)


def test_renderings_kept_across_later_frames_keep_their_own_pictures():
    # An engine hands each rendering its own buffers and takes back those of
    # renderings gone: with some kept and others dropped, every rendering
    # still shows its own frame, as read at once from a second engine.
    frames = [scene(seed=i) for i in range(6)]
    ref = tessivar.Engine(96, 64, alarms=[("above", 40000)])
    want = []
    for f in frames:
        r = ref.render(f)
        want.append((r.rgb(), r.nv16(), r.gray_lut))
    eng = tessivar.Engine(96, 64, alarms=[("above", 40000)])
    kept, last = [], None
    for i, f in enumerate(frames):
        last = eng.render(f)
        if i % 2 == 0:
            kept.append((i, last))
    kept.append((len(frames) - 1, last))
    for i, r in kept:
        rgb, nv16, lut = want[i]
        assert np.array_equal(r.rgb(), rgb), i
        assert np.array_equal(r.nv16(), nv16), i
        assert np.array_equal(r.gray_lut, lut), i
    assert not np.array_equal(want[0][0], want[4][0])  # the frames differ
