"""setuptools.build_meta, with the setuptools and wheel of the interpreter that runs pip.

pip builds in an isolated environment and would download setuptools into it; offline that
fails. Here the build requires nothing, and the interpreter's own site-packages (Debian's
python3-setuptools and python3-wheel, visible in a venv made with --system-site-packages) are
put back on the path. SOURCE_DATE_EPOCH defaults to a fixed time and wheels and sdists are built
from a fresh copy of the tree (no build/ left over from an earlier build, none left behind),
so that two builds of the same tree give the same wheel byte for byte."""

import os
import shutil
import site
import sys
import tempfile

try:
    import setuptools.build_meta as _setuptools
except ImportError:
    for _folder in site.getsitepackages():
        if _folder not in sys.path:
            sys.path.append(_folder)
    try:
        import setuptools.build_meta as _setuptools
    except ImportError:
        raise ImportError("building emwatermark needs setuptools and wheel in the interpreter "
                          "that runs pip (Debian: python3-setuptools python3-wheel)") from None

# 1980-01-01, the earliest time a zip archive holds.
os.environ.setdefault("SOURCE_DATE_EPOCH", "315532800")


def get_requires_for_build_wheel(config_settings=None):
    return []


def get_requires_for_build_sdist(config_settings=None):
    return []


def get_requires_for_build_editable(config_settings=None):
    return []


_HERE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _in_copy(build, directory, *args):
    """build(directory, *args) run in a scratch copy of the package's tree."""
    directory = os.path.abspath(directory)
    with tempfile.TemporaryDirectory(prefix="emwatermark-build-") as scratch:
        tree = os.path.join(scratch, "emwatermark")
        shutil.copytree(_HERE, tree, ignore=shutil.ignore_patterns(
            "build", "dist", "*.egg-info", "__pycache__", "*.pyc"))
        before = os.getcwd()
        os.chdir(tree)
        try:
            return build(directory, *args)
        finally:
            os.chdir(before)


def prepare_metadata_for_build_wheel(metadata_directory, config_settings=None):
    return _in_copy(_setuptools.prepare_metadata_for_build_wheel, metadata_directory,
                    config_settings)


def build_wheel(wheel_directory, config_settings=None, metadata_directory=None):
    return _in_copy(_setuptools.build_wheel, wheel_directory, config_settings)


def build_sdist(sdist_directory, config_settings=None):
    return _in_copy(_setuptools.build_sdist, sdist_directory, config_settings)


# An editable install points at this tree, so it is built here.
prepare_metadata_for_build_editable = _setuptools.prepare_metadata_for_build_editable
build_editable = _setuptools.build_editable
