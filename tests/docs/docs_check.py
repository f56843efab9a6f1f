#!/usr/bin/env python3
"""Runs the shell and Python snippets of README.md and docs/*.md.

Each ```sh, ```bash or ```python block runs in a scratch copy of the project
layout: the source tree's files linked in, `build` pointing at the build tree
and `../shared/data` at the sample files, so the commands run exactly as
written from the project folder. A comment on the line before a block
changes how it is treated:

    <!-- docs-check: skip (reason) -->   never run (builds, servers, long runs)
    <!-- docs-check: needs gst -->        run only when the GStreamer plugin and
                                          gst-launch-1.0 are there
    <!-- docs-check: bench (--opt=v ...) --> a benchmark run, kept to about a
                                          second: each --opt=v replaces the
                                          snippet's --opt=..., taskset runs the
                                          command unpinned (the cores it names
                                          may not exist here), build-bench is
                                          the build tree; run only when the
                                          build has the benchmarks and is not
                                          sanitized

Temporary files of the snippets go into the scratch folder (TMPDIR), which
is removed at the end.

A block that names ../shared/data is skipped when the sample files are
absent. Exit 0 when every block that ran succeeded, 77 when none could run.
"""
import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

FENCE = re.compile(r"^```(\w+)\s*$")
MARK = re.compile(r"^<!--\s*docs-check:\s*(skip|needs|bench)\b\s*([^>]*?)\s*-->\s*$")
OPTION = re.compile(r"(--[\w-]+)=([^\s()]+)")
LANGS = {"sh": "sh", "bash": "sh", "shell": "sh", "python": "python", "py": "python"}


def snippets(path):
    """(line, language, marker, code) of every runnable block of one file."""
    lines = open(path, encoding="utf-8").read().split("\n")
    out, i, mark = [], 0, None
    while i < len(lines):
        m = MARK.match(lines[i])
        if m:
            mark = (m.group(1), m.group(2))
            i += 1
            continue
        f = FENCE.match(lines[i])
        if f:
            start = i + 1
            j = start
            while j < len(lines) and not lines[j].startswith("```"):
                j += 1
            lang = LANGS.get(f.group(1))
            if lang:
                out.append((start, lang, mark, "\n".join(lines[start:j]) + "\n"))
            mark, i = None, j + 1
            continue
        if lines[i].strip():
            mark = None
        i += 1
    return out


def bounded(code, options):
    """The snippet with each --opt=value of `options` in place of its own."""
    for name, value in OPTION.findall(options.strip("()")):
        code = re.sub(re.escape(name) + r"=(?:'[^']*'|[^\s;|&]+)", lambda _: f"{name}={value}", code)
    return code


# Runs its command on whatever cores the process may use.
UNPINNED_TASKSET = """#!/bin/sh
while [ $# -gt 0 ]; do
  case "$1" in
    -c|--cpu-list) shift 2 ;;
    -*) shift ;;
    *) break ;;
  esac
done
exec "$@"
"""


def scratch_tree(source, build, data):
    """A folder laid out like the project checkout, its sample folder beside it."""
    root = tempfile.mkdtemp(prefix="tessivar-docs-")
    proj = os.path.join(root, "proj")
    os.mkdir(proj)
    for name in os.listdir(source):
        if name == "build" or name.startswith("build-") or name == ".git":
            continue
        os.symlink(os.path.join(source, name), os.path.join(proj, name))
    os.symlink(build, os.path.join(proj, "build"))
    os.symlink(build, os.path.join(proj, "build-bench"))
    os.mkdir(os.path.join(root, "tmp"))
    bin_dir = os.path.join(root, "bin")
    os.mkdir(bin_dir)
    with open(os.path.join(bin_dir, "taskset"), "w") as f:
        f.write(UNPINNED_TASKSET)
    os.chmod(os.path.join(bin_dir, "taskset"), 0o755)
    if data and os.path.isdir(data):
        os.makedirs(os.path.join(root, "shared"))
        os.symlink(data, os.path.join(root, "shared", "data"))
    return root, proj


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--data", default="")
    ap.add_argument("--python", default=sys.executable, help="interpreter with numpy")
    ap.add_argument("--timeout", type=float, default=60)
    ap.add_argument("--no-gst", action="store_true", help="skip the GStreamer snippets (sanitized builds)")
    ap.add_argument("--no-bench", action="store_true", help="skip the benchmark runs (sanitized builds)")
    args = ap.parse_args()
    source, build = os.path.abspath(args.source), os.path.abspath(args.build)
    data = os.path.abspath(args.data) if args.data else ""
    have_data = bool(data) and os.path.isdir(data)
    have_python = os.path.isdir(os.path.join(build, "python", "tessivar"))
    have_bench = not args.no_bench and os.access(os.path.join(build, "bench", "tessivar_bench"), os.X_OK)
    have_gst = not args.no_gst and os.path.isdir(os.path.join(build, "gst")) and shutil.which("gst-launch-1.0")

    files = [os.path.join(source, "README.md")]
    docs = os.path.join(source, "docs")
    if os.path.isdir(docs):
        files += sorted(os.path.join(docs, f) for f in os.listdir(docs) if f.endswith(".md"))

    root, proj = scratch_tree(source, build, data)
    env = dict(os.environ)
    env["PYTHONPATH"] = os.path.join(build, "python") + os.pathsep + env.get("PYTHONPATH", "")
    env.pop("TESSIVAR_KERNELS", None)
    env["TMPDIR"] = os.path.join(root, "tmp")
    bench_env = dict(env, PATH=os.path.join(root, "bin") + os.pathsep + env.get("PATH", ""))
    ran = failed = skipped = 0
    try:
        for path in files:
            rel = os.path.relpath(path, source)
            for line, lang, mark, code in snippets(path):
                where = f"{rel}:{line}"
                why = None
                if mark and mark[0] == "skip":
                    why = "marked: " + (mark[1].strip("()") or "not run")
                elif mark and mark[0] == "needs" and mark[1] == "gst" and not have_gst:
                    why = "no GStreamer plugin or gst-launch-1.0"
                elif mark and mark[0] == "bench" and not have_bench:
                    why = "no benchmarks in this build, or a sanitized one"
                elif lang == "python" and not have_python:
                    why = "no Python module in this build"
                elif "shared/data" in code and not have_data:
                    why = "no sample files"
                if why:
                    skipped += 1
                    print(f"SKIP {where} ({why})")
                    continue
                run_env = env
                if mark and mark[0] == "bench":
                    code, run_env = bounded(code, mark[1]), bench_env
                cmd = ["bash", "-euo", "pipefail", "-c", code] if lang == "sh" else \
                      [args.python, "-c", code]
                t0 = time.monotonic()
                # Its own process group, so that a timeout ends everything it started.
                p = subprocess.Popen(cmd, cwd=proj, env=run_env, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, text=True, start_new_session=True)
                try:
                    output, _ = p.communicate(timeout=args.timeout)
                    ok, status = p.returncode == 0, f"exit {p.returncode}"
                except subprocess.TimeoutExpired:
                    os.killpg(p.pid, signal.SIGKILL)
                    output, _ = p.communicate()
                    ok, status = False, f"timed out after {args.timeout:.0f} s"
                ran += 1
                if ok:
                    print(f"OK   {where} ({time.monotonic() - t0:.1f} s)")
                else:
                    failed += 1
                    print(f"FAIL {where}: {status}\n--- snippet\n{code}--- output\n{output}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(f"{ran} snippets run, {failed} failed, {skipped} skipped")
    if failed:
        return 1
    return 0 if ran else 77


if __name__ == "__main__":
    sys.exit(main())
