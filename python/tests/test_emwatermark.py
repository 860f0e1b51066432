import json
import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

import pytest

import emwatermark
from emwatermark import _library
from conftest import ID, OTHER_ID, REPO

SAMPLES = ["bumpy-torus.stl", "cylinder-part.ply", "terrain-scan.obj"]


@pytest.mark.parametrize("sample", SAMPLES)
def test_round_trip_through_the_library_in_every_format(samples, tmp_path, sample):
    # A path beyond ASCII and beyond the BMP: its UTF-16 holds a surrogate pair.
    output = tmp_path / f"marked 模型 \U0001D11E {sample}"
    emwatermark.embed(samples / sample, ID, output)
    assert output.is_file()
    assert (tmp_path / "EMwatermark.txt").is_file()  # the run log, in the working folder

    reading = emwatermark.extract(output)
    assert (reading.verdict, reading.watermark, reading.reason) == ("found", ID, "")
    assert reading.found and reading.confidence == 1.0
    assert len(reading.marks) == 3 and all(m.used and m.fan_points >= 2 for m in reading.marks)
    assert emwatermark.verify(str(output), ID)
    assert not emwatermark.verify(os.fsencode(output), OTHER_ID)

    # The document is the one the command prints.
    printed = subprocess.run([emwatermark.find_command(), "extract", "--json", str(output)],
                             capture_output=True, check=True).stdout
    assert json.loads(printed) == reading.report
    assert reading.report["model"] == str(output)


@pytest.mark.parametrize("sample", SAMPLES)
def test_an_unmarked_model_carries_no_watermark(samples, sample):
    reading = emwatermark.extract(samples / sample)
    assert reading.verdict == "not found" and reading.watermark is None
    assert reading.reason and not reading.found
    assert not emwatermark.verify(samples / sample, ID)


def test_an_int_is_a_watermark_of_32_bits(samples, tmp_path):
    emwatermark.embed(samples / "cylinder-part.ply", int(ID, 2), tmp_path / "marked.ply")
    assert emwatermark.extract(tmp_path / "marked.ply").watermark == ID
    assert emwatermark.verify(tmp_path / "marked.ply", int(ID, 2))


def test_refusals_name_the_code_and_its_meaning(samples, tmp_path):
    (tmp_path / "garbage.ply").write_bytes(b"ply\nnot really\n")
    model = samples / "bumpy-torus.stl"
    cases = [
        (lambda: emwatermark.embed(tmp_path / "model.txt", ID, tmp_path / "a.stl"), -2,
         "does not end in STL"),
        (lambda: emwatermark.embed(tmp_path / "missing.stl", ID, tmp_path / "a.stl"), -3,
         "could not be read"),
        (lambda: emwatermark.embed(model, ID, tmp_path / "no such folder" / "a.stl"), -6,
         "could not be written"),
        (lambda: emwatermark.embed(model, ID, model), -6, "could not be written"),
        (lambda: emwatermark.extract(tmp_path / "missing.stl"), -3, "could not be read"),
        (lambda: emwatermark.extract(tmp_path / "garbage.ply"), -3, "could not be read"),
        (lambda: emwatermark.extract(tmp_path / "model.stl.bak"), -2, "does not end in"),
    ]
    for call, code, words in cases:
        with pytest.raises(emwatermark.EMwatermarkError) as refused:
            call()
        assert refused.value.code == code
        assert words in refused.value.meaning and words in str(refused.value)
        assert f"returned {code}" in str(refused.value)
    assert not (tmp_path / "a.stl").exists()


def test_a_code_the_table_does_not_know_still_raises():
    error = emwatermark.EMwatermarkError(-99, "AddWatermarkToModel32", "x.stl")
    assert error.code == -99 and "unknown result code" in str(error)


@pytest.mark.parametrize("bad", ["0101", "1" * 31 + "2", "1" * 33, 1 << 32, -1, None, True])
def test_a_bad_watermark_is_refused_before_the_library_runs(samples, tmp_path, bad):
    with pytest.raises(ValueError):
        emwatermark.embed(samples / "bumpy-torus.stl", bad, tmp_path / "a.stl")
    with pytest.raises(ValueError):
        emwatermark.verify(samples / "bumpy-torus.stl", bad)
    assert not (tmp_path / "a.stl").exists()


def test_copies_are_the_files_single_embeds_write(samples, tmp_path):
    ids = [format(v, "032b") for v in (0x0F0F0F0F, 0x12345678, 0xCAFEF00D, 0x80000001, 0x7)]
    copies = emwatermark.embed_copies(samples / "terrain-scan.obj", ids, tmp_path / "out",
                                      jobs=2)
    assert copies == [tmp_path / "out" / f"terrain-scan-{i}.obj" for i in ids]
    # Beside the copies, each of the two processes lists its own in a manifest.
    manifests = [f"manifest-{k}-of-2.{e}" for k in (1, 2) for e in ("csv", "json")]
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(
        [c.name for c in copies] + manifests)
    for watermark, copy in zip(ids, copies):
        single = tmp_path / f"single-{watermark}.obj"
        emwatermark.embed(samples / "terrain-scan.obj", watermark, single)
        assert copy.read_bytes() == single.read_bytes(), watermark
        assert emwatermark.extract(copy).watermark == watermark
    # The shards' run logs stay out of the working and the output folder.
    assert not (tmp_path / "out" / "empts.txt").exists()

    # As many jobs as cores by default, however few IDs.
    assert len(emwatermark.embed_copies(samples / "cylinder-part.ply", ids[:2],
                                        tmp_path / "few")) == 2


def test_copies_refuse_bad_id_lists_and_report_the_command_failing(samples, tmp_path):
    model = samples / "bumpy-torus.stl"
    with pytest.raises(ValueError):
        emwatermark.embed_copies(model, [ID, ID], tmp_path / "out")
    with pytest.raises(ValueError):
        emwatermark.embed_copies(model, [ID, "01"], tmp_path / "out")
    with pytest.raises(emwatermark.CommandError) as failed:
        emwatermark.embed_copies(tmp_path / "missing.stl", [ID, OTHER_ID], tmp_path / "out",
                                 jobs=2)
    assert failed.value.returncode == 1 and failed.value.stderr
    assert emwatermark.embed_copies(model, [], tmp_path / "none") == []


def test_the_library_is_found_by_variable_then_prefix_then_build_tree(tmp_path, monkeypatch):
    fake = tmp_path / "libEMwatermark.so.0"
    fake.write_bytes(b"")
    monkeypatch.setenv("EMWATERMARK_LIBRARY", str(fake))
    assert _library.find_library() == str(fake)
    monkeypatch.setenv("EMWATERMARK_LIBRARY", str(tmp_path / "missing.so"))
    with pytest.raises(FileNotFoundError, match="EMWATERMARK_LIBRARY"):
        _library.find_library()

    monkeypatch.delenv("EMWATERMARK_LIBRARY")
    prefix, build = tmp_path / "prefix" / "lib", tmp_path / "build"
    prefix.mkdir(parents=True)
    build.mkdir()
    monkeypatch.setattr(_library, "_prefix_library_dirs", lambda: [prefix])
    monkeypatch.setattr(_library, "_build_tree_dirs", lambda: [build])
    monkeypatch.setattr(_library.ctypes.util, "find_library", lambda name: None)
    with pytest.raises(FileNotFoundError, match="searched"):
        _library.find_library()
    (build / "libEMwatermark.so").write_bytes(b"")
    assert _library.find_library() == str(build / "libEMwatermark.so")
    (prefix / "libEMwatermark.so.0").write_bytes(b"")
    assert _library.find_library() == str(prefix / "libEMwatermark.so.0")


def test_strings_cross_as_two_byte_units():
    buffer = _library.utf16("a\U0001D11E")
    assert list(buffer) == [0x61, 0xD834, 0xDD1E, 0]


def test_versions_agree_with_the_header():
    header = (REPO / "include" / "EMwatermark.h").read_text()
    version = re.search(r'#define EMWATERMARK_VERSION_STRING "([^"]+)"', header).group(1)
    pyproject = (REPO / "python" / "pyproject.toml").read_text()
    assert emwatermark.__version__ == version
    assert f'version = "{version}"' in pyproject


def test_pip_installs_the_package_offline(samples, tmp_path):
    # A copy, so that the build leaves nothing in the source tree.
    source = tmp_path / "source"
    shutil.copytree(REPO / "python", source, ignore=shutil.ignore_patterns("__pycache__"))
    site = tmp_path / "site"
    subprocess.run([sys.executable, "-m", "pip", "install", "--quiet", "--no-index",
                    "--no-warn-script-location", "--target", str(site),
                    str(source)], check=True)
    check = ("import emwatermark, sys; r = emwatermark.extract(sys.argv[1]); "
             "print(emwatermark.__file__, r.verdict)")
    marked = tmp_path / "marked.stl"
    emwatermark.embed(samples / "bumpy-torus.stl", ID, marked)
    env = dict(os.environ, PYTHONPATH=str(site))
    ran = subprocess.run([sys.executable, "-c", check, str(marked)], env=env, cwd=tmp_path,
                         capture_output=True, text=True, check=True)
    installed, verdict = ran.stdout.rsplit(" ", 1)
    assert Path(installed).is_relative_to(site)
    assert verdict.strip() == "found"
