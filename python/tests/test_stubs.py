"""The type stubs match the module: mypy's stubtest imports the package and
compares every name, signature and class in the stubs with it."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def test_stubtest_finds_no_difference(tmp_path):
    try:
        import mypy.stubtest  # noqa: F401
    except ImportError:
        raise AssertionError("mypy is missing: scripts/install-deps.sh installs Debian's mypy package") from None
    import tessivar

    # The package under test, from a folder of its own (its cache goes there).
    env = dict(os.environ, PYTHONPATH=os.path.dirname(os.path.dirname(os.path.abspath(tessivar.__file__))))
    r = subprocess.run([sys.executable, "-m", "mypy.stubtest", "tessivar", "--concise",
                        "--allowlist", os.path.join(HERE, "stubtest-allowlist.txt")],
                       capture_output=True, text=True, timeout=240, cwd=tmp_path, env=env)
    assert r.returncode == 0, r.stdout + r.stderr
