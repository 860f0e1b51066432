import os
import shutil
import subprocess
from pathlib import Path

import pytest

# The package is imported from the environment it was installed into (the suite's runner
# installs it into a fresh venv); only the tests' own helpers come from here.
REPO = Path(__file__).resolve().parent.parent.parent

ID = "10110011100011110000111110000011"
OTHER_ID = "01001100011100001111000001111101"


@pytest.fixture(scope="session")
def samples(tmp_path_factory):
    """The sample models (bumpy-torus.stl, cylinder-part.ply, terrain-scan.obj), made by the
    build's emw_make_samples (EMWATERMARK_SAMPLES_MAKER, as ctest sets it)."""
    maker = os.environ.get("EMWATERMARK_SAMPLES_MAKER") or shutil.which("emw_make_samples")
    if not maker:
        pytest.skip("EMWATERMARK_SAMPLES_MAKER is not set: run the suite through ctest")
    folder = tmp_path_factory.mktemp("samples")
    subprocess.run([maker, str(folder)], check=True, stdout=subprocess.DEVNULL)
    return folder


@pytest.fixture(autouse=True)
def scratch_cwd(tmp_path, monkeypatch):
    """Each test runs in its own folder, so that a run log written into the working folder
    would be seen."""
    monkeypatch.chdir(tmp_path)
    return tmp_path
