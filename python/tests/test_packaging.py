"""The package as pip builds and installs it, offline, with Debian's setuptools."""
import hashlib
import os
import subprocess
import sys
import zipfile
from pathlib import Path

import pytest

import emwatermark
from conftest import ID, REPO

SYSTEM_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable


def _venv(folder):
    subprocess.run([SYSTEM_PYTHON, "-m", "venv", "--system-site-packages", str(folder)],
                   check=True)
    return folder / "bin" / "python"


def _pip(python, *args):
    # Offline: no index, no other place to download from.
    subprocess.run([str(python), "-m", "pip", "--quiet", "--no-input", *args, "--no-index"],
                   check=True, env=dict(os.environ, PIP_FIND_LINKS=""))


def test_two_wheel_builds_are_the_same_bytes_with_the_license_and_the_hints(tmp_path):
    python = _venv(tmp_path / "venv")
    digests = []
    for k in (1, 2):
        _pip(python, "wheel", "--no-deps", "--wheel-dir", str(tmp_path / f"w{k}"),
             str(REPO / "python"))
        (wheel,) = (tmp_path / f"w{k}").iterdir()
        digests.append(hashlib.sha256(wheel.read_bytes()).hexdigest())
    assert digests[0] == digests[1]
    assert wheel.name == f"emwatermark-{emwatermark.__version__}-py3-none-any.whl"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        info = f"emwatermark-{emwatermark.__version__}.dist-info"
        assert {"emwatermark/py.typed", "emwatermark/__init__.py", f"{info}/LICENSE",
                f"{info}/METADATA"} <= names
        assert archive.read(f"{info}/LICENSE") == (REPO / "LICENSE").read_bytes()
        metadata = archive.read(f"{info}/METADATA").decode()
        assert f"Version: {emwatermark.__version__}\n" in metadata
    # The sdist holds what builds the same wheel again.
    subprocess.run([str(python), "-c", "import sys, backend; backend.build_sdist(sys.argv[1])",
                    str(tmp_path / "sdist")], cwd=REPO / "python", check=True,
                   env=dict(os.environ, PYTHONPATH=str(REPO / "python" / "_build")),
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    (sdist,) = (tmp_path / "sdist").iterdir()
    _pip(python, "wheel", "--no-deps", "--wheel-dir", str(tmp_path / "w3"), str(sdist))
    (again,) = (tmp_path / "w3").iterdir()
    assert hashlib.sha256(again.read_bytes()).hexdigest() == digests[0]
    # Building left nothing in the source tree.
    assert not {"build", "dist", "emwatermark.egg-info"} & {
        p.name for p in (REPO / "python").iterdir()}


def test_pip_installs_the_package_into_a_prefix_that_finds_the_library_there(samples, tmp_path):
    build = os.environ.get("EMWATERMARK_BUILD_DIR")
    if not build:
        pytest.skip("EMWATERMARK_BUILD_DIR is not set: run the suite through ctest")
    # The library and the command installed into the venv's own prefix, the package beside
    # them; neither LD_LIBRARY_PATH nor the EMWATERMARK_ variables point at them.
    venv = tmp_path / "venv"
    python = _venv(venv)
    subprocess.run(["cmake", "--install", build, "--prefix", str(venv)], check=True,
                   stdout=subprocess.DEVNULL)
    _pip(python, "install", str(REPO / "python"))
    marked = tmp_path / "marked.ply"
    check = ("import emwatermark, sys; emwatermark.embed(sys.argv[1], sys.argv[2], sys.argv[3]); "
             "e = emwatermark; print(e.__file__, e.find_library(), e.find_command(), "
             "e.extract(sys.argv[3]).watermark, sep='\\n', file=sys.stderr)")
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("EMWATERMARK_") and k not in ("LD_LIBRARY_PATH", "PYTHONPATH")}
    ran = subprocess.run([str(python), "-c", check, str(samples / "cylinder-part.ply"), ID,
                          str(marked)], env=env, cwd=tmp_path, capture_output=True, text=True)
    assert ran.returncode == 0, ran.stderr
    package, library, command, watermark = ran.stderr.split("\n")[-5:-1]
    assert Path(package).is_relative_to(venv / "lib")
    assert Path(library).parent.parent == venv and Path(library).name.startswith("libEMwat")
    assert command == str(venv / "bin" / "emwatermark")
    assert watermark == ID


def test_the_hints_are_complete():
    pytest.importorskip("mypy", reason="scripts/setup.sh --test installs python3-mypy")
    ran = subprocess.run([sys.executable, "-m", "mypy", "--strict", "--no-incremental",
                          "--cache-dir", os.devnull, str(REPO / "python" / "emwatermark")],
                         capture_output=True, text=True)
    assert ran.returncode == 0, ran.stdout
