"""Parameters per image and per region: a parameter file applied when a file
is opened, the material table with a user file, and a region's own
emissivity, reflected temperature or material give the tool's temperatures
(its --params, --materials and region options): every pixel's exactly, as
its float export, and every region's as its JSON report (which keeps
milli-degrees); bad files and values are refused with the tool's
messages."""

import json
import os
import pickle

import numpy as np
import pytest

import tessivar
import tessivar.batch
from conftest import run_tool, scene, write_pgm
from test_files import read_float_tiff

MATERIALS = "# our surfaces\nroof,0.91\nbrick,0.85\n"

# (parameter file name, its text, material file text or None, regions):
# each region is (kind, coordinates, its own values as Python keywords).
CASES = [
    ("p.csv", "file,emissivity,reflected,distance\n*.jpg,0.9,25,3\nother.jpg,0.5,,\n", MATERIALS, [
        ("spot", (100, 100), {"material": "roof"}),
        ("box", (10, 10, 50, 40), {"emissivity": 0.78, "reflected_temp": 25}),
        ("ellipse", (200, 200, 40, 30), {"material": "brick"}),
        ("polygon", (300, 300, 340, 300, 320, 350), {}),
    ]),
    ("p.json", json.dumps([{"file": "*", "emissivity": 0.5, "atm-temp": 15},
                           {"file": "ir_*.jpg", "material": "wood", "atm-humidity": 70, "window-temp": 18,
                            "window-trans": 0.9}]), None, [
        ("spot", (363, 181), {"reflected_temp": -5}),
        ("box", (300, 150, 120, 90), {"material": "copper-oxidised"}),
        ("polygon", (10, 10, 200, 30, 60, 150, 5, 90), {"emissivity": 0.66}),
    ]),
    # No row matches: the camera's values, the regions' own on top.
    ("p.csv", "file,emissivity\nroof_*.jpg,0.4\n", MATERIALS, [
        ("box", (0, 0, 640, 480), {"material": "roof", "reflected_temp": 30}),
        ("ellipse", (100, 50, 300, 200), {}),
    ]),
]

TOOL_OPTION = {"spot": "--spot", "box": "--box", "ellipse": "--ellipse", "polygon": "--polygon"}
TOOL_KEY = {"material": "material", "emissivity": "emissivity", "reflected_temp": "reflected"}
TOOL_LIST = {"spot": "spots", "box": "boxes", "ellipse": "ellipses", "polygon": "polygons"}


def milli(v):
    # A temperature as the tool's JSON writes it: three decimals, no -0.
    return float(f"{v:.3f}") or 0.0


def tool_region(kind, coords, own):
    # The tool's spelling, in the order Python writes them for the host.
    values = "".join(f":{TOOL_KEY[k]}={own[k]}" for k in ("material", "emissivity", "reflected_temp") if k in own)
    return [TOOL_OPTION[kind], ",".join(map(str, coords)) + values]


def python_region(f, kind, coords, own, materials):
    if kind == "spot":
        return f[0].spot(*coords, **own)
    if kind == "box":
        return tessivar.box(f.raw, *coords, calibration=f, materials=materials, **own)
    if kind == "ellipse":
        return tessivar.ellipse(f.raw, *coords, calibration=f, materials=materials, **own)
    pairs = list(zip(coords[0::2], coords[1::2]))
    return tessivar.polygon(f.raw, pairs, calibration=f, materials=materials, **own)


@pytest.mark.parametrize("name,text,materials,regions", CASES)
def test_python_gives_the_tools_temperatures(jpeg, tmp_path, name, text, materials, regions):
    params = tmp_path / name
    params.write_text(text)
    extra = ["--params", params]
    mat = None
    if materials is not None:
        mat = tmp_path / "materials.csv"
        mat.write_text(materials)
        extra += ["--materials", mat]
    args = [a for kind, coords, own in regions for a in tool_region(kind, coords, own)]
    tif = tmp_path / "t.tif"
    r = run_tool("render", jpeg, "-o", tmp_path / "t.png", "--temperatures", tif, "--json", *extra, *args)
    report = json.loads(r.stdout)["frames"][0]

    f = tessivar.open(jpeg, params=params, materials=mat)
    assert np.array_equal(f.celsius, read_float_tiff(tif))
    frame = f[0].measure()
    assert milli(frame.mean_celsius) == report["mean"]["celsius"]
    assert (milli(frame.max_celsius), milli(frame.min_celsius)) == (report["hot"]["celsius"], report["cold"]["celsius"])
    seen = {kind: 0 for kind in TOOL_LIST}
    for kind, coords, own in regions:
        m = python_region(f, kind, coords, own, mat)
        t = report[TOOL_LIST[kind]][seen[kind]]
        seen[kind] += 1
        if kind == "spot":
            assert milli(m.mean_celsius) == t["celsius"], (kind, own)
            continue
        assert m.count == t["count"]
        assert milli(m.mean_celsius) == t["mean"]["celsius"], (kind, own)
        assert (milli(m.min_celsius), milli(m.max_celsius)) == (t["min"]["celsius"], t["max"]["celsius"]), (kind, own)
        assert milli(m.std_celsius) == t["stddev"]["celsius"], (kind, own)
    # The colour bar's labels in degrees follow the file's values too.
    bar = next(line for line in r.stderr.splitlines() + r.stdout.splitlines() if line.startswith("colour bar:"))
    labels = next(iter(f.render())).labels
    assert bar == f"colour bar: {labels[0]} (bottom), {labels[1]} (middle), {labels[2]} (top)"


def test_parameter_rows_override_the_keywords_and_travel_with_the_file(jpeg, tmp_path):
    params = tmp_path / "p.csv"
    params.write_text("file,emissivity,distance\nir_2412.jpg,0.8,\n*.jpg,,7\n")
    f = tessivar.open(jpeg, params=params, emissivity=0.6, reflected_temp=12)
    cal = f.calibration
    assert (cal["emissivity"], cal["distance"], cal["reflected_temp"]) == (0.8, 7, 12)
    again = pickle.loads(pickle.dumps(f))
    assert again.calibration == cal
    assert again[0].box(5, 5, 30, 30, material="brick") == f[0].box(5, 5, 30, 30, material="brick")


def test_material_table_is_the_builtin_one_with_the_users_on_top(tmp_path):
    builtin = tessivar.materials()
    assert builtin["brick"] == 0.93 and all(0 < e <= 1 for e in builtin.values())
    path = tmp_path / "m.csv"
    path.write_text(MATERIALS)
    mine = tessivar.materials(path)
    assert mine == dict(builtin, roof=0.91, brick=0.85)


def test_region_values_move_only_that_region(jpeg):
    f = tessivar.open(jpeg)
    before = f.calibration
    plain = f[0].box(10, 10, 50, 40)
    low = f[0].box(10, 10, 50, 40, emissivity=0.5)
    assert (low.min, low.max, low.count) == (plain.min, plain.max, plain.count)
    assert low.mean_celsius > plain.mean_celsius  # less emission: a warmer object for the same counts
    # The material's emissivity is that emissivity.
    assert f[0].box(10, 10, 50, 40, material="brick") == f[0].box(10, 10, 50, 40, emissivity=0.93)
    assert f.calibration == before  # the file's own stay


def write(tmp_path, name, text):
    path = tmp_path / name
    path.write_text(text)
    return path


# (file name, text, the tool's option): refused by both with the same message.
BAD_FILES = [
    ("p.csv", "file,emissivity\n*.jpg,1.5\n", "--params"),
    ("p.csv", "file,colour\n*.jpg,red\n", "--params"),
    ("p.csv", "emissivity\n0.9\n", "--params"),
    ("p.csv", "file,material\n*.jpg,marble\n", "--params"),
    ("p.json", '[{"file": 3}]', "--params"),
    ("p.json", '{"file": "*"}', "--params"),
    ("p.txt", "file,emissivity\n", "--params"),
    ("m.csv", "brick;0.5\n", "--materials"),
    ("m.csv", "Brick,0.5\n", "--materials"),
    ("m.csv", "brick,1.2\n", "--materials"),
]


def tool_error(*args):
    import subprocess

    tool = os.environ.get("TESSIVAR_TOOL")
    if not tool:
        pytest.skip("TESSIVAR_TOOL is not set (run the tests through ctest)")
    r = subprocess.run([tool, *map(str, args)], capture_output=True, text=True)
    assert r.returncode != 0
    return r.stderr.strip().removeprefix("tessivar: ")


@pytest.mark.parametrize("name,text,option", BAD_FILES)
def test_bad_files_are_refused_with_the_tools_message(jpeg, tmp_path, name, text, option):
    path = write(tmp_path, name, text)
    expected = tool_error("render", jpeg, "-o", tmp_path / "o.png", option, path)
    keyword = "params" if option == "--params" else "materials"
    with pytest.raises(tessivar.FileError) as e:
        tessivar.open(jpeg, **{keyword: path})
    assert str(e.value) == expected
    assert e.value.path == str(path)
    assert expected.startswith(f"{path}:") and expected.endswith(e.value.reason)
    if keyword == "materials":
        with pytest.raises(tessivar.FileError, match="^" + str(path)):
            tessivar.materials(path)
    with pytest.raises(tessivar.FileError):  # before any work
        tessivar.batch.render([jpeg], tmp_path / "out", processes=1, **{keyword: path})
    assert not (tmp_path / "out").exists()


# Region values refused: (Python keywords, the tool's region option).
BAD_REGIONS = [
    ({"emissivity": 1.5}, "emissivity=1.5"),
    ({"emissivity": 0}, "emissivity=0"),
    ({"reflected_temp": -300}, "reflected=-300"),
    ({"material": "marble"}, "material=marble"),
    ({"material": "brick", "emissivity": 0.5}, "material=brick:emissivity=0.5"),
]


@pytest.mark.parametrize("own,tool_text", BAD_REGIONS)
def test_bad_region_values_are_refused_with_the_tools_message(jpeg, tmp_path, own, tool_text):
    expected = tool_error("render", jpeg, "-o", tmp_path / "o.png", "--box", "1,1,4,4:" + tool_text)
    f = tessivar.open(jpeg)
    for call in (lambda: f[0].box(1, 1, 4, 4, **own), lambda: tessivar.spot(f.raw, 1, 1, calibration=f, **own),
                 lambda: tessivar.polygon(f.raw, [(0, 0), (9, 0), (0, 9)], calibration=f, **own)):
        with pytest.raises(ValueError) as e:
            call()
        assert str(e.value) == expected


def test_refusals_of_missing_files_wrong_types_and_uncalibrated_frames(jpeg, tmp_path):
    with pytest.raises(FileNotFoundError):
        tessivar.open(jpeg, params=tmp_path / "none.csv")
    with pytest.raises(FileNotFoundError):
        tessivar.open(jpeg, materials=tmp_path / "none.csv")
    with pytest.raises(FileNotFoundError):
        tessivar.materials(tmp_path / "none.csv")
    with pytest.raises(IsADirectoryError):  # a folder would read as an empty table
        tessivar.materials(tmp_path)
    with pytest.raises(TypeError):
        tessivar.box(tessivar.open(jpeg).raw, 0, 0, 4, 4, calibration=tessivar.open(jpeg), emissivity="high")
    with pytest.raises(TypeError):
        tessivar.materials(3)
    # A name cannot smuggle options of its own into the region's.
    with pytest.raises(ValueError, match="unknown material 'brick:reflected=90'"):
        tessivar.spot(tessivar.open(jpeg).raw, 1, 1, calibration=tessivar.open(jpeg), material="brick:reflected=90")
    raw = scene(64, 48)
    pgm = write_pgm(tmp_path / "plain.pgm", raw)
    with pytest.raises(ValueError, match="needs a calibration"):
        tessivar.box(raw, 0, 0, 8, 8, emissivity=0.9)
    # A row that matches a file without calibration refuses it; one that
    # does not match leaves it alone.
    with pytest.raises(ValueError, match="plain.pgm: the parameter file's values need a file with calibration"):
        tessivar.open(pgm, params=write(tmp_path, "p.csv", "file,emissivity\n*.pgm,0.9\n"))
    f = tessivar.open(pgm, params=write(tmp_path, "q.csv", "file,emissivity\n*.jpg,0.9\n"))
    assert np.array_equal(f.raw, raw)


def test_batch_applies_the_parameter_file_to_each_file(jpeg, tmp_path):
    params = write(tmp_path, "p.csv", "file,emissivity,reflected\n*.jpg,0.7,30\n")
    result = tessivar.batch.render([jpeg], tmp_path / "out", processes=1, params=params, unit="C", span=(20, 30))
    assert result.ok, result.failures
    run_tool("render", jpeg, "-o", tmp_path / "tool.png", "--params", params, "--span", "20C:30C")
    with open(result.written[jpeg][0], "rb") as a, open(tmp_path / "tool.png", "rb") as b:
        assert a.read() == b.read()
    plain = tessivar.batch.render([jpeg], tmp_path / "plain", processes=1, unit="C", span=(20, 30))
    with open(plain.written[jpeg][0], "rb") as a, open(tmp_path / "tool.png", "rb") as b:
        assert a.read() != b.read()


def test_the_renderings_regions_give_the_tools_temperatures(jpeg, tmp_path):
    params = write(tmp_path, "p.csv", "file,emissivity,reflected\n*.jpg,0.9,22\n")
    mat = write(tmp_path, "m.csv", MATERIALS)
    spots = [(100, 100, {"material": "roof"}), (363, 181), (5, 5, {"emissivity": 0.7, "reflected_temp": 30})]
    boxes = [(10, 10, 50, 40, {"material": "brick", "reflected_temp": 25}), (300, 150, 120, 90)]
    args = []
    for s in spots:
        args += tool_region("spot", s[:2], s[2] if len(s) > 2 else {})
    for b in boxes:
        args += tool_region("box", b[:4], b[4] if len(b) > 4 else {})
    r = run_tool("render", jpeg, "-o", tmp_path / "t.png", "--json", "--params", params, "--materials", mat, *args)
    report = json.loads(r.stdout)["frames"][0]
    with tessivar.open(jpeg, params=params, materials=mat) as f:
        rendering = next(iter(f.render(spots=spots, boxes=boxes)))
        assert [milli(m.mean_celsius) for m in rendering.spots] == [t["celsius"] for t in report["spots"]]
        assert [(milli(m.mean_celsius), milli(m.min_celsius), milli(m.max_celsius), milli(m.std_celsius), m.count)
                for m in rendering.boxes] == \
            [(t["mean"]["celsius"], t["min"]["celsius"], t["max"]["celsius"], t["stddev"]["celsius"], t["count"])
             for t in report["boxes"]]
        # The functions' measurements of the same regions, to the last bit.
        assert rendering.boxes[0] == tessivar.box(f.raw, 10, 10, 50, 40, calibration=f, materials=mat,
                                                  material="brick", reflected_temp=25)
        assert rendering.spots[2] == f[0].spot(5, 5, emissivity=0.7, reflected_temp=30)
        # The same picture as the tool's: the values change the numbers, not the marks.
        rendering.save_png(tmp_path / "p.png")
    assert (tmp_path / "p.png").read_bytes() == (tmp_path / "t.png").read_bytes()


@pytest.mark.parametrize("spots,error", [
    ([(1, 1, {"colour": "red"})], "unknown region value 'colour'"),
    ([(1, 1, {"emissivity": 2})], r"region 'emissivity=2': emissivity: 2 is outside \(0, 1\]"),
    ([(1, 1, {"material": "marble"})], "unknown material 'marble'"),
    ([(1, 1, "emissivity=0.5")], "or that and a dict"),
])
def test_the_engines_bad_region_values_are_refused(spots, error):
    with pytest.raises(ValueError, match=error):
        tessivar.Engine(64, 64, calibration={"planck_r1": 21106.77, "planck_b": 1501, "planck_f": 1,
                                             "planck_o": -7340, "planck_r2": 0.012545258}, spots=spots)
    with pytest.raises(ValueError, match="needs a calibration"):
        tessivar.Engine(64, 64, boxes=[(1, 1, 4, 4, {"emissivity": 0.5})])
