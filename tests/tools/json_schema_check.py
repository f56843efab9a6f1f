#!/usr/bin/python3
"""The documents of `tessivar info --json` and `render --json` (one file, a
sequence, a batch, a file without calibration, a part-undefined frame, each
unit) against their JSON Schemas in docs/schema/, and their numbers against
the precision they carry (no float written with all of its binary digits);
and that the schemas name the unit of every key held in degrees Celsius."""
import glob
import json
import os
import shutil
import subprocess
import sys
import tempfile

try:
    import jsonschema
except ImportError:
    print("python3-jsonschema absent: skipped")
    sys.exit(77)

tool, data, schemas = sys.argv[1], sys.argv[2], sys.argv[3]
jpg, seq, raw_tif = (os.path.join(data, n) for n in ("ir_2412.jpg", "sample.seq", "ir_2412_raw.tif"))
if not all(os.path.exists(p) for p in (jpg, seq, raw_tif)):
    print("sample data absent: skipped")
    sys.exit(77)

validators = {}
for kind in ("info", "render"):
    with open(os.path.join(schemas, kind + ".schema.json")) as f:
        schema = json.load(f)
    jsonschema.Draft7Validator.check_schema(schema)
    validators[kind] = jsonschema.Draft7Validator(schema)

failures = []


def properties(node, path=""):
    """Every (path, name, schema) of the properties a schema describes."""
    if isinstance(node, dict):
        for name, sub in node.get("properties", {}).items():
            yield f"{path}/{name}", name, sub
        for k, v in node.items():
            yield from properties(v, f"{path}/{k}")
    elif isinstance(node, list):
        for v in node:
            yield from properties(v, path)


# The keys named for degrees Celsius (*_c, a region's own `reflected`) carry
# no unit in the documents; their schemas say it.
for kind, v in validators.items():
    for path, name, sub in properties(v.schema):
        if (name.endswith("_c") or name == "reflected") and "degrees Celsius" not in sub.get("description", ""):
            failures.append(f"{kind}.schema.json: {path} does not say it is in degrees Celsius")


def numbers(doc, path=""):
    if isinstance(doc, dict):
        for k, v in doc.items():
            yield from numbers(v, f"{path}.{k}")
    elif isinstance(doc, list):
        for i, v in enumerate(doc):
            yield from numbers(v, f"{path}[{i}]")
    elif isinstance(doc, float):
        yield path, doc


def check(kind, args, expect_rc=0):
    out = subprocess.run([tool] + args, capture_output=True, text=True)
    name = " ".join(os.path.basename(a) for a in args)
    if out.returncode != expect_rc:
        failures.append(f"{name}: exit {out.returncode}, expected {expect_rc}: {out.stderr.strip()}")
        return None
    doc = json.loads(out.stdout)
    for e in validators[kind].iter_errors(doc):
        failures.append(f"{name}: {'/'.join(str(p) for p in e.absolute_path)}: {e.message[:200]}")
    for path, v in numbers(doc):
        # Ten significant digits at most: a float32 value, a temperature in
        # millidegrees or a six-digit ratio, never 0.949999988079071.
        digits = len(repr(v).lstrip("-").replace(".", "").split("e")[0].strip("0"))
        if digits > 10:
            failures.append(f"{name}: {path} = {v!r} is written with more digits than it carries")
    return doc


with tempfile.TemporaryDirectory() as d:
    out = lambda n: os.path.join(d, n)  # noqa: E731
    for f in (jpg, seq, raw_tif):
        check("info", ["info", "--json", f])
    doc = check("info", ["info", "--json", jpg, "--emissivity", "0.1", "--reflected", "30"])
    if doc and not (doc.get("undefined_pixels", 0) > 0 and (doc.get("temperature_range_celsius") or [None])[0] is not None):
        failures.append("info: a part-undefined frame gives its defined range and its undefined pixels")
    doc = check("info", ["info", "--json", jpg, "--emissivity", "0.5", "--reflected", "100"])
    if doc and doc.get("temperature_range_celsius", 0) is not None:
        failures.append("info: no pixel with a temperature gives a null range")

    doc = check("render", ["render", jpg, "-o", out("a.png"), "--json", "--spot", "320,240", "--box", "10,10,50,50",
                           "--ellipse", "100,100,30,20", "--profile", "0,0,50,50", "--alarm", "above:31C",
                           "--alarm", "between:25C:27C", "--unit", "F"])
    if doc:
        f = doc["frames"][0]
        if doc.get("unit") != "F" or abs(f["spots"][0].get("temperature", 0) - (f["spots"][0]["celsius"] * 1.8 + 32)) > 0.002:
            failures.append("render --unit F: the temperatures are in Fahrenheit beside the degrees Celsius")
        if doc.get("radiometry", {}).get("emissivity") != 0.95 or [a["rule"] for a in doc.get("alarms", [])] != ["above:31C", "between:25C:27C"]:
            failures.append("render: the parameters used and the rules as given")
    doc = check("render", ["render", jpg, "-o", out("e.png"), "--json", "--box", "10,10,50,50:reflected=25", "--unit", "F"])
    if doc and (doc["frames"][0]["boxes"][0].get("reflected"), doc["frames"][0]["boxes"][0].get("reflected_temperature")) != (25, 77):
        failures.append("render --unit F: a region's own reflected temperature in degrees Celsius and in Fahrenheit")
    doc = check("render", ["render", jpg, "-o", out("n.png"), "--json", "--spot", "320,240:average=5:label=eye",
                           "--box", "300,150,80,60", "--profile", "0,0,50,50:label=wire", "--delta", "Bx1,eye",
                           "--delta", "wire.mean,atm", "--reference", "25C", "--unit", "F"])
    if doc and len(doc["frames"][0].get("deltas", [])) != 5:
        failures.append("render: the differences asked for")
    check("render", ["render", jpg, "-o", out("u.png"), "--json", "--emissivity", "0.1", "--reflected", "30",
                     "--box", "0,0,100,100", "--unit", "K"])
    check("render", ["render", seq, "-o", out("s%03d.png"), "--json", "--span", "all", "--alarm", "below:1000"])
    check("render", ["render", raw_tif, "-o", out("r.png"), "--json", "--spot", "5,5", "--alarm", "above:19000"])
    os.mkdir(out("in"))
    for f in (jpg, seq):
        shutil.copy(f, out("in"))
    doc = check("render", ["render", *sorted(glob.glob(out("in/*"))), "--out-dir", out("b"), "--json"])
    if doc and not all(f.get("report", {}).get("schema_version") == 1 for f in doc["files"]):
        failures.append("batch: every file's report")
    # --span all spans each file by itself; --span survey one span over the
    # whole batch, recorded with every picture.
    bars = {}
    for span in ("all", "survey"):
        doc = check("render", ["render", *sorted(glob.glob(out("in/*"))), "--out-dir", out(span), "--json",
                               "--span", span])
        if doc:
            bars[span] = [fr["bar"]["raw"] for f in doc["files"] for fr in f["report"]["frames"]]
            if span == "survey" and doc.get("survey", {}).get("frames") != 3:
                failures.append("survey: the batch's frames read ahead")
    if len(bars) == 2 and (len(set(map(tuple, bars["survey"]))) != 1 or len(set(map(tuple, bars["all"]))) == 1):
        failures.append(f"survey: one span over the batch, all: one per file: {bars}")

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
