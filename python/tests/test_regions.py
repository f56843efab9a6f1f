"""Ellipses, polygons, line profiles, spot averaging, pixel counts and
standard deviations, each against numpy over the same pixels: the raw
counts of the frame and the tool's float temperature export."""

import numpy as np
import pytest

import tessivar
from conftest import SAMPLE_CALIBRATION, run_tool, scene
from test_files import read_float_tiff


def centres(height, width):
    y, x = np.mgrid[0:height, 0:width]
    return x + 0.5, y + 0.5


def ellipse_mask(shape, x, y, w, h):
    px, py = centres(*shape)
    return ((px - (x + w / 2)) / (w / 2)) ** 2 + ((py - (y + h / 2)) / (h / 2)) ** 2 <= 1


def polygon_mask(shape, vertices):
    """Even-odd rule at the pixel centres, written independently (PNPOLY)."""
    px, py = centres(*shape)
    inside = np.zeros(shape, bool)
    n = len(vertices)
    for i in range(n):
        (xi, yi), (xj, yj) = vertices[i], vertices[i - 1]
        crosses = (yi > py) != (yj > py)
        with np.errstate(divide="ignore", invalid="ignore"):
            at = (xj - xi) * (py - yi) / (yj - yi) + xi
        inside ^= crosses & (px < at)
    return inside


def line_pixels(x0, y0, x1, y1):
    n = max(abs(x1 - x0), abs(y1 - y0))
    k = np.arange(n + 1)
    # k * d / n rounds once, so exact halves stay exact (and round up).
    at = (lambda d: k * d / n) if n else (lambda d: k * 0.0)
    return (np.floor(x0 + at(x1 - x0) + 0.5).astype(int), np.floor(y0 + at(y1 - y0) + 0.5).astype(int))


def check(m, values, temps=None):
    """m against numpy over the same values (and temperatures)."""
    assert m.count == values.size
    assert (m.min, m.max) == (values.min(), values.max())
    assert m.mean == pytest.approx(values.mean(), rel=1e-12)
    assert m.std == pytest.approx(values.std(), rel=1e-9, abs=1e-9)
    if temps is not None:
        assert m.mean_celsius == pytest.approx(float(temps.mean(dtype=np.float64)), abs=2e-4)
        assert m.std_celsius == pytest.approx(float(temps.std(dtype=np.float64)), abs=2e-4)
        assert m.max_celsius == pytest.approx(float(temps.max()), abs=1e-4)


ELLIPSES = [(10, 8, 31, 17), (0, 0, 96, 64), (40, 30, 1, 1), (5, 5, 2, 9), (80, 2, 16, 1)]
POLYGONS = [
    [(10, 10), (60, 12), (35, 50)],                       # triangle
    [(0, 0), (96, 0), (96, 64), (0, 64)],                 # the whole frame
    [(20.3, 5.7), (70.9, 5.7), (20.3, 40.2), (70.9, 40.2)],  # bow tie, self-crossing
    [(5, 5), (40, 5), (40, 30), (25, 15), (5, 30)],       # concave
]
LINES = [(3, 4, 90, 60), (90, 60, 3, 4), (0, 0, 20, 7), (20, 7, 0, 0), (10, 50, 10, 2), (0, 63, 95, 0), (7, 7, 7, 7), (1, 1, 4, 2)]


@pytest.mark.parametrize("region", ELLIPSES)
def test_ellipse_is_numpys_pixels(region):
    raw = scene()
    check(tessivar.ellipse(raw, *region), raw[ellipse_mask(raw.shape, *region)].astype(np.int64))


@pytest.mark.parametrize("vertices", POLYGONS)
def test_polygon_is_numpys_pixels(vertices):
    raw = scene()
    check(tessivar.polygon(raw, vertices), raw[polygon_mask(raw.shape, vertices)].astype(np.int64))


@pytest.mark.parametrize("ends", LINES)
def test_line_profile_is_numpys_pixels(ends):
    raw = scene()
    xs, ys = line_pixels(*ends)
    m = tessivar.line(raw, *ends)
    assert [(x, y, r) for x, y, r, _ in m.profile] == list(zip(xs, ys, raw[ys, xs]))
    check(m, raw[ys, xs].astype(np.int64))


@pytest.mark.parametrize("x,y,n", [(40, 30, 5), (0, 0, 3), (95, 63, 7), (50, 20, 1)])
def test_spot_average_is_the_square_cut_at_the_edges(x, y, n):
    raw = scene()
    h = n // 2
    part = raw[max(0, y - h):y + h + 1, max(0, x - h):x + h + 1].astype(np.int64)
    m = tessivar.spot(raw, x, y, average=n)
    check(m, part)
    assert m.region == (max(0, x - h), max(0, y - h), part.shape[1], part.shape[0])


def test_rendering_measures_every_region_with_its_own_values():
    """An Engine's regions, each with its own options, against the region
    functions with the same values; the values change the temperatures, so
    none is dropped on the way."""
    raw = scene()
    cal = SAMPLE_CALIBRATION
    tri = [(10, 10), (60, 12), (35, 50)]
    e = tessivar.Engine(96, 64, calibration=cal,
                        spots=[(40, 30, {"average": 5, "emissivity": 0.6}), (95, 0, {"average": 7, "label": "edge"})],
                        boxes=[(4, 5, 10, 3, {"reflected_temp": 40})],
                        ellipses=[(10, 8, 31, 17, {"emissivity": 0.5, "label": "E"}), (5, 5, 2, 9)],
                        polygons=[tri + [{"material": "brick"}]])
    r = e.render(raw)
    expected = {
        "spots": [tessivar.spot(raw, 40, 30, average=5, calibration=cal, emissivity=0.6),
                  tessivar.spot(raw, 95, 0, average=7, calibration=cal)],
        "boxes": [tessivar.box(raw, 4, 5, 10, 3, calibration=cal, reflected_temp=40)],
        "ellipses": [tessivar.ellipse(raw, 10, 8, 31, 17, calibration=cal, emissivity=0.5),
                     tessivar.ellipse(raw, 5, 5, 2, 9, calibration=cal)],
        "polygons": [tessivar.polygon(raw, tri, calibration=cal, material="brick")],
    }
    for kind, want in expected.items():
        assert getattr(r, kind) == want, kind
    assert r.spots[1].region == (92, 0, 4, 4)  # the 7 x 7 square cut at the corner
    plain = tessivar.ellipse(raw, 10, 8, 31, 17, calibration=cal)
    assert r.ellipses[0].count == plain.count and r.ellipses[0].mean_celsius != plain.mean_celsius
    assert r.polygons[0].mean_celsius != tessivar.polygon(raw, tri, calibration=cal).mean_celsius


def test_box_counts_and_spreads():
    raw = scene()
    check(tessivar.box(raw, 4, 5, 10, 3), raw[5:8, 4:14].astype(np.int64))


@pytest.mark.parametrize("call", [
    lambda r: tessivar.ellipse(r, 90, 0, 7, 1),
    lambda r: tessivar.ellipse(r, 0, 0, 0, 5),
    lambda r: tessivar.polygon(r, [(0, 0), (10, 0)]),
    lambda r: tessivar.polygon(r, [(0, 0), (97, 0), (5, 5)]),
    lambda r: tessivar.polygon(r, [(0, 0), (10, 0.2), (20, 0.4)]),  # holds no pixel centre
    lambda r: tessivar.polygon(r, [(0, 0), (float("nan"), 0), (5, 5)]),
    lambda r: tessivar.line(r, 0, 0, 96, 10),
    lambda r: tessivar.spot(r, 10, 10, average=4),
    lambda r: tessivar.spot(r, 96, 10, average=3),
])
def test_bad_regions_are_refused(call):
    with pytest.raises(ValueError):
        call(scene())


@pytest.mark.parametrize("regions, message", [
    (dict(spots=[(5, 5, {"label": "A"})], boxes=[(1, 1, 4, 4, {"label": "a"})]), "two regions are named 'a'"),
    (dict(ellipses=[(1, 1, 9, 9, {"label": "Atm"})]), "'atm' names the atmosphere, not a region"),
    (dict(spots=[(5, 5)], boxes=[(1, 1, 4, 4, {"label": "Sp1"})]), "region name 'Sp1' is given to another region"),
    (dict(polygons=[[(0, 0), (9, 0), (5, 5)]], profiles=[(0, 0, 9, 9, {"label": "po1"})]),
     "region name 'Po1' is given to another region"),
])
def test_region_names_follow_the_tools_rule(regions, message):
    """Names are checked by the host, as for the tool's --spot ...:label=NAME:
    the same refusals with the same words."""
    with pytest.raises(ValueError, match=message):
        tessivar.Engine(96, 64, **regions)
    with pytest.raises(ValueError, match=message):
        tessivar.colorize(scene(), **regions)
    # Names alike only in part, or a default taken by nobody else, are fine.
    tessivar.Engine(96, 64, spots=[(5, 5, {"label": "Sp2"}), (6, 6, {"label": "atm1"})], boxes=[(1, 1, 4, 4)])


def test_regions_on_the_sample_match_the_float_export(jpeg, tmp_path):
    """Temperatures of every kind of region against numpy over the tool's
    float TIFF (the same radiometry, float32 per pixel)."""
    tif = tmp_path / "t.tif"
    run_tool("render", jpeg, "--temperatures", tif, "--distance", "3")
    temps = read_float_tiff(tif).reshape(480, 640)
    frame = tessivar.open(jpeg, distance=3)[0]
    raw, cal = frame.raw, frame.file.calibration
    ell, poly = (300, 150, 80, 60), [(250, 100), (420, 130), (380, 300), (270, 260)]
    for m, mask in [(tessivar.ellipse(raw, *ell, calibration=cal), ellipse_mask(raw.shape, *ell)),
                    (tessivar.polygon(raw, poly, calibration=cal), polygon_mask(raw.shape, poly))]:
        check(m, raw[mask].astype(np.int64), temps[mask])
    xs, ys = line_pixels(100, 400, 600, 50)
    m = tessivar.line(raw, 100, 400, 600, 50, calibration=cal)
    np.testing.assert_allclose([t for *_, t in m.profile], temps[ys, xs], atol=1e-4)
    check(m, raw[ys, xs].astype(np.int64), temps[ys, xs])
    s = tessivar.spot(raw, 320, 240, average=5, calibration=cal)
    check(s, raw[238:243, 318:323].astype(np.int64), temps[238:243, 318:323])


def test_delta_t_is_the_chosen_values_difference(jpeg):
    frame = tessivar.open(jpeg)[0]
    raw, cal = frame.raw, frame.file.calibration
    hot, ref = tessivar.box(raw, 340, 160, 40, 30, calibration=cal), tessivar.spot(raw, 100, 400, average=5, calibration=cal)
    raw_d, c = tessivar.delta_t(hot, ref)
    assert raw_d == hot.max - ref.mean and c == pytest.approx(hot.max_celsius - ref.mean_celsius, abs=1e-12)
    assert tessivar.delta_t(hot, hot, "min", "min") == (0.0, 0.0)
    plain = tessivar.box(scene(), 1, 1, 5, 5)
    assert tessivar.delta_t(plain, plain, "max", "min") == (float(plain.max - plain.min), None)
    with pytest.raises(ValueError):
        tessivar.delta_t(hot, ref, "median")
