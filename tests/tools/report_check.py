#!/usr/bin/python3
"""The inspection report (render --report) against the tool's JSON of the
same run: the HTML parsed with html.parser (tables, embedded pictures, an
escaped file name), the PDF through pdfinfo and pdftoppm (pages, page size,
the picture drawn where it belongs), for one image and for a batch."""
import base64
import html.parser
import io
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile

tool, data = sys.argv[1], sys.argv[2]
pdf_ok = len(sys.argv) > 3 and sys.argv[3] == "pdf"
jpg = os.path.join(data, "ir_2412.jpg")
if not os.path.exists(jpg):
    print("sample data absent: skipped")
    sys.exit(77)

failures = []


def expect(ok, what):
    if not ok:
        failures.append(what)


class Page(html.parser.HTMLParser):
    """Sections (h2), their tables (data-table: header and rows of cell
    text) and images (src), and every tag seen."""

    def __init__(self):
        super().__init__()
        self.sections, self.tags, self.text = [], [], None
        self.table = self.row = None

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        self.tags.append(tag)
        if tag == "h2":
            self.sections.append({"title": "", "tables": {}, "images": []})
            self.text = "title"
        elif tag == "table" and self.sections:
            self.table = self.sections[-1]["tables"].setdefault(a.get("data-table"), [])
        elif tag == "tr" and self.table is not None:
            self.row = []
        elif tag in ("td", "th") and self.row is not None:
            self.row.append("")
            self.text = "cell"
        elif tag == "img" and self.sections:
            self.sections[-1]["images"].append(a)

    def handle_endtag(self, tag):
        if tag == "tr" and self.row is not None:
            self.table.append(self.row)
            self.row = None
        elif tag == "table":
            self.table = None
        if tag in ("h2", "td", "th"):
            self.text = None

    def handle_data(self, d):
        if self.text == "title":
            self.sections[-1]["title"] += d
        elif self.text == "cell":
            self.row[-1] += d


def parse(path):
    p = Page()
    with open(path, encoding="utf-8") as f:
        p.feed(f.read())
    return p


def png_size(uri):
    assert uri.startswith("data:image/png;base64,"), uri[:40]
    b = base64.b64decode(uri.split(",", 1)[1])
    assert b[:8] == b"\x89PNG\r\n\x1a\n"
    return struct.unpack(">II", b[16:24])


def rows(section, table):
    t = section["tables"].get(table, [])
    return [dict(zip(t[0], r)) for r in t[1:]] if t else []


def t2(v):  # a temperature as the report writes it in degrees Celsius
    return "%.2f\u00b0C" % v


def run(*args, status=0):
    out = subprocess.run([tool, "render", *args], capture_output=True, text=True)
    if out.returncode != status:
        failures.append("%s: exit %d: %s" % (" ".join(args), out.returncode, out.stderr.strip()))
        return None
    return json.loads(out.stdout) if "--json" in args else None


regions = ["--spot", "320,240:average=5:label=eye", "--spot", "100,100", "--box", "300,150,80,60:label=head",
           "--ellipse", "200,50,100,60:emissivity=0.9:reflected=25", "--polygon", "10,10,100,10,50,80", "--profile", "0,400,600,300",
           "--markers", "--alarm", "above:31C", "--delta", "head,eye", "--delta", "head.mean,atm"]

with tempfile.TemporaryDirectory() as d:
    # A file name the page must escape.
    odd = os.path.join(d, "heron <b>&'\".jpg")
    shutil.copy(jpg, odd)
    doc = run(odd, "--json", "--report", os.path.join(d, "r.html"), *regions)
    if doc:
        frame = doc["frames"][0]
        page = parse(os.path.join(d, "r.html"))
        expect("b" not in page.tags and "script" not in page.tags, "a file name became markup, or a script is there")
        expect(len(page.sections) == 1 and page.sections[0]["title"] == odd, "the title is the file name as given")
        s = page.sections[0]
        imgs = {i.get("alt"): i for i in s["images"]}
        expect(png_size(imgs["thermal picture"]["src"]) == (640, 480), "the picture is embedded at its size")
        expect(png_size(imgs["colour bar"]["src"])[1] == 256, "the colour bar is embedded")
        with open(os.path.join(d, "r.html"), encoding="utf-8") as f:
            text = f.read()
        expect("http:" not in text and "https:" not in text and "src=\"data:" in text, "self-contained")
        spots = rows(s, "spots")
        expect([r["Label"] for r in spots] == ["eye", "Sp2"], "spot labels")
        for r, j in zip(spots, frame["spots"]):
            expect(r["Temperature"] == t2(j["celsius"]), "spot %s: %s vs %s" % (r["Label"], r["Temperature"], j["celsius"]))
            expect(r["At"] == "%d,%d" % (j["x"], j["y"]), "spot position")
        expect(spots[0]["Pixels"].startswith("5\u00d75 mean (25)"), "averaged spot")
        got = {r["Label"]: r for r in rows(s, "regions")}
        want = {j["label"]: j for k in ("boxes", "ellipses", "polygons", "profiles") for j in frame.get(k, [])}
        expect(sorted(got) == sorted(want) == sorted(["head", "El1", "Po1", "Li1"]), "every region once")
        for name, j in want.items():
            r = got.get(name, {})
            for col, key in (("Min", "min"), ("Max", "max"), ("Mean", "mean"), ("SD", "stddev")):
                expect(r.get(col) == t2(j[key]["celsius"]), "%s %s: %s vs %s" % (name, col, r.get(col), j[key]["celsius"]))
            expect(r.get("Pixels") == str(j["count"]), name + " pixels")
        expect(got["El1"]["Emissivity"] == "0.90, reflected 25.0\u00b0C", "a region's own values: " + got["El1"]["Emissivity"])
        deltas = rows(s, "deltas")
        expect(len(deltas) == len(frame["deltas"]) == 2, "the differences")
        for r, j in zip(deltas, frame["deltas"]):
            expect(r["\u0394T"] == ("%+.2f\u00b0C" % j["celsius"]), "delta %s vs %s" % (r["\u0394T"], j["celsius"]))
            expect(r["Of"] == "%s.%s" % (j["of"], j["statistic"]), "delta names")
        expect(deltas[1]["Reference"] == "atmosphere (20.00\u00b0C)", "against the atmosphere: " + deltas[1]["Reference"])
        alarms = rows(s, "alarms")
        a = frame["alarms"][0]
        expect(alarms == [{"Alarm": "1", "Rule": "above:31C", "Pixels": str(a["pixels"]),
                           "Share": "%.2f %%" % (100 * a["share"]), "Area": "%.2f cm\u00b2" % (a["area_m2"] * 1e4)}],
               "alarms: %r" % alarms)
        marks = {r["Marker"]: r for r in rows(s, "markers")}
        expect(marks["Hot"]["Temperature"] == t2(frame["hot"]["celsius"]) and marks["Cold"]["At"] == "%d,%d" % (
            frame["cold"]["x"], frame["cold"]["y"]), "hot and cold spots")
        params = {r["Parameter"]: r["Value"] for r in rows(s, "parameters")}
        rad = doc["radiometry"]
        expect(params.get("Emissivity") == "%.3f" % rad["emissivity"] and
               params.get("Object distance") == "%.2f m" % rad["object_distance_m"] and
               params.get("Atmospheric transmission") == "%.4f" % rad["atmospheric_transmission"], "parameters %r" % params)
        meta = {r["Item"]: r["Value"] for r in rows(s, "image")}
        expect(meta.get("Capture time") == "2013-05-09T20:22:23.335-06:00" and meta.get("Camera") == "FLIR SC660" and
               meta.get("Lens") == "FOL38", "capture time, camera and lens: %r" % meta)

    # In Fahrenheit: temperatures converted, differences scaled.
    doc = run(jpg, "--json", "--unit", "F", "--report", os.path.join(d, "f.html"), *regions)
    if doc:
        s = parse(os.path.join(d, "f.html")).sections[0]
        frame = doc["frames"][0]
        expect(rows(s, "spots")[1]["Temperature"] == "%.2f\u00b0F" % (frame["spots"][1]["celsius"] * 1.8 + 32), "in F")
        expect(rows(s, "deltas")[0]["\u0394T"] == "%+.2f\u00b0F" % (frame["deltas"][0]["celsius"] * 1.8), "a difference in F")
        own = {r["Label"]: r for r in rows(s, "regions")}["El1"]["Emissivity"]
        expect(own == "0.90, reflected 77.0\u00b0F", "a region's own reflected temperature in F: " + own)
        params = {r["Parameter"]: r["Value"] for r in rows(s, "parameters")}
        expect(params.get("Reflected temperature") == "%.2f\u00b0F" % (doc["radiometry"]["reflected_temp_c"] * 1.8 + 32) and
               params.get("Atmosphere temperature") == "%.2f\u00b0F" % (doc["radiometry"]["atmospheric_temp_c"] * 1.8 + 32),
               "the parameters' temperatures in F: %r" % params)

    # A batch: every image with its thumbnail and tables, a failed one with its error.
    seq = os.path.join(data, "sample.seq")
    raw = os.path.join(data, "ir_2412_raw.tif")
    bad = os.path.join(d, "broken.jpg")
    with open(bad, "wb") as f:
        f.write(b"\xff\xd8 not a camera file")
    # (The broken file fails the run, status 1; the report is written all the same.)
    batch = run(jpg, seq, raw, bad, "--out-dir", os.path.join(d, "out"), "--json", "--report", os.path.join(d, "b.html"),
                "--spot", "320,240", "--markers", status=1)
    expect(batch and batch.get("report") == os.path.join(d, "b.html"), "the batch document names its report")
    page = parse(os.path.join(d, "b.html"))
    expect([s["title"] for s in page.sections] == ["1. " + jpg, "2. " + seq, "3. " + raw, "4. " + bad], "batch sections")
    for s in page.sections[:3]:
        thumb = [i for i in s["images"] if i.get("alt") == "thermal picture"]
        expect(len(thumb) == 1 and png_size(thumb[0]["src"])[0] <= 320, s["title"] + ": a thumbnail")
        expect(len(rows(s, "spots")) == 1 and len(rows(s, "markers")) == 3, s["title"] + ": its tables")
    expect(rows(page.sections[2], "spots")[0]["Temperature"].startswith("raw "), "raw counts without calibration")
    expect(not page.sections[3]["images"] and "Not rendered" in open(os.path.join(d, "b.html")).read(), "the failed file")

    if pdf_ok:
        from PIL import Image

        for name, args, pages in (("r.pdf", [jpg] + regions, 2), ("b.pdf", [jpg, seq, raw, "--out-dir", os.path.join(d, "o2")], 3)):
            path = os.path.join(d, name)
            run(*args, "--report", path)
            info = subprocess.run(["pdfinfo", path], capture_output=True, text=True).stdout
            expect("Pages:           %d" % pages in info, "%s: %d pages: %s" % (name, pages, info))
            expect("595.28 x 841.89 pts (A4)" in info, name + ": A4 pages")
            subprocess.run(["pdftoppm", "-r", "72", "-f", "1", "-l", "1", "-png", path, os.path.join(d, "pg")], check=True)
            im = Image.open(os.path.join(d, "pg-1.png" if pages < 10 else "pg-01.png")).convert("RGB")
            expect(im.size in ((595, 842), (596, 842)), "%s: page size in pixels %r" % (name, im.size))
            # The picture at the top left (single: from y 64, 445 points wide;
            # batch: a thumbnail of 260 below the heading): many colours,
            # iron's dark purples among them; the right margin stays white.
            top = 64 if name == "r.pdf" else 112
            box = im.crop((45, top + 5, 250, top + 140))
            colours = box.getcolors(1 << 16) or []
            expect(len(colours) > 200, "%s: the picture area holds %d colours" % (name, len(colours)))
            expect(any(b > r and b > 60 and g < 40 for _, (r, g, b) in colours), name + ": iron's purples in the picture")
            margin = im.crop((570, 0, 595, 842)).getcolors()  # 25 x 842 pixels
            expect(margin == [(25 * 842, (255, 255, 255))], name + ": the right margin is blank")

for f in failures:
    print(f)
if not failures:
    print("the reports agree with the tool's JSON")
sys.exit(1 if failures else 0)
