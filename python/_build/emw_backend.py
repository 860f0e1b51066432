"""The package's own build backend: the package is pure Python with no dependencies, so a
wheel is a zip of emwatermark/ and its metadata, and `pip install ./python` needs nothing
from a package index (not even setuptools) to build it."""

import base64
import hashlib
import io
import os
import tarfile
import zipfile

NAME = "emwatermark"
VERSION = "0.1.0"
SUMMARY = "Embeds a 32-bit watermark into STL, PLY and OBJ triangle-mesh files (over libEMwatermark)"
HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _metadata():
    with open(os.path.join(HERE, "README.md"), encoding="utf-8") as readme:
        description = readme.read()
    return (
        "Metadata-Version: 2.1\n"
        f"Name: {NAME}\n"
        f"Version: {VERSION}\n"
        f"Summary: {SUMMARY}\n"
        "License: BSD-3-Clause\n"
        "Requires-Python: >=3.8\n"
        "Provides-Extra: distributed\n"
        'Requires-Dist: distributed; extra == "distributed"\n'
        "Description-Content-Type: text/markdown\n"
        "\n" + description
    )


def _package_files():
    root = os.path.join(HERE, NAME)
    for folder, dirs, files in os.walk(root):
        dirs[:] = sorted(d for d in dirs if d != "__pycache__")
        for name in sorted(files):
            if name.endswith(".py"):
                path = os.path.join(folder, name)
                yield path, os.path.relpath(path, HERE).replace(os.sep, "/")


def _record_line(arcname, data):
    digest = base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
    return f"{arcname},sha256={digest},{len(data)}"


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    dist_info = f"{NAME}-{VERSION}.dist-info"
    wheel_name = f"{NAME}-{VERSION}-py3-none-any.whl"
    entries = []
    for path, arcname in _package_files():
        with open(path, "rb") as source:
            entries.append((arcname, source.read()))
    entries.append((f"{dist_info}/METADATA", _metadata().encode("utf-8")))
    entries.append(
        (
            f"{dist_info}/WHEEL",
            b"Wheel-Version: 1.0\nGenerator: emw_backend\nRoot-Is-Purelib: true\nTag: py3-none-any\n",
        )
    )
    record = [_record_line(arcname, data) for arcname, data in entries]
    record.append(f"{dist_info}/RECORD,,")
    entries.append((f"{dist_info}/RECORD", ("\n".join(record) + "\n").encode("utf-8")))
    with zipfile.ZipFile(os.path.join(wheel_directory, wheel_name), "w", zipfile.ZIP_DEFLATED) as wheel:
        for arcname, data in entries:
            wheel.writestr(arcname, data)
    return wheel_name


def build_sdist(sdist_directory, config_settings=None):
    base = f"{NAME}-{VERSION}"
    sdist_name = f"{base}.tar.gz"
    with tarfile.open(os.path.join(sdist_directory, sdist_name), "w:gz") as sdist:
        for relative in ["pyproject.toml", "README.md", "_build/emw_backend.py"]:
            sdist.add(os.path.join(HERE, relative), arcname=f"{base}/{relative}")
        for path, arcname in _package_files():
            sdist.add(path, arcname=f"{base}/{arcname}")
        info = _metadata().encode("utf-8")
        member = tarfile.TarInfo(f"{base}/PKG-INFO")
        member.size = len(info)
        sdist.addfile(member, io.BytesIO(info))
    return sdist_name
