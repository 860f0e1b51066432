import errno
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import pytest

import emwatermark
from emwatermark import _library
from conftest import ID, OTHER_ID, REPO

SAMPLES = ["bumpy-torus.stl", "cylinder-part.ply", "terrain-scan.obj"]
LOGS = {"EMwatermark.txt", "emNormal.txt", "empts.txt"}


@pytest.mark.parametrize("sample", SAMPLES)
def test_round_trip_through_the_library_in_every_format(samples, tmp_path, sample, capfd):
    # A path beyond ASCII and beyond the BMP: its UTF-16 holds a surrogate pair.
    output = tmp_path / f"marked 模型 \U0001D11E {sample}"
    emwatermark.embed(samples / sample, ID, output)
    assert output.is_file()
    # Quiet and without logs by default: nothing printed, nothing left in the working folder.
    assert capfd.readouterr() == ("", "")
    assert not LOGS & {p.name for p in tmp_path.iterdir()}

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


def test_refusals_raise_the_builtin_error_that_fits_naming_the_path_concerned(samples, tmp_path):
    (tmp_path / "garbage.ply").write_bytes(b"ply\nnot really\n")
    model = samples / "bumpy-torus.stl"
    missing, out = tmp_path / "missing.stl", tmp_path / "a.stl"
    no_folder = tmp_path / "no such folder" / "a.stl"
    cases = [  # call, code, built-in class, the path it names, words of the meaning
        (lambda: emwatermark.embed(tmp_path / "model.txt", ID, tmp_path / "a.txt", force=True),
         -2, ValueError, tmp_path / "model.txt", "does not end in STL"),
        (lambda: emwatermark.embed(missing, ID, out), -3, FileNotFoundError, missing,
         "could not be read"),
        (lambda: emwatermark.embed(tmp_path / "garbage.ply", ID, tmp_path / "a.ply"), -3,
         ValueError, tmp_path / "garbage.ply", "could not be read"),
        (lambda: emwatermark.embed(model, ID, no_folder), -6, FileNotFoundError, no_folder,
         "could not be written"),
        (lambda: emwatermark.embed(model, ID, model), -6, OSError, model,
         "could not be written"),
        (lambda: emwatermark.extract(missing), -3, FileNotFoundError, missing,
         "could not be read"),
        (lambda: emwatermark.extract(tmp_path / "garbage.ply"), -3, ValueError,
         tmp_path / "garbage.ply", "could not be read"),
        (lambda: emwatermark.extract(tmp_path / "model.stl.bak"), -2, ValueError,
         tmp_path / "model.stl.bak", "does not end in"),
    ]
    for call, code, builtin, path, words in cases:
        with pytest.raises(emwatermark.EMwatermarkError) as refused:
            call()
        error = refused.value
        assert isinstance(error, builtin), (code, type(error))
        assert (error.code, error.path) == (code, str(path))
        assert words in error.meaning and words in str(error) and f"returned {code}" in str(error)
        if isinstance(error, FileNotFoundError):
            assert (error.errno, error.filename) == (errno.ENOENT, str(path))
    assert not out.exists() and not (tmp_path / "a.ply").exists()


def test_files_that_may_not_be_read_or_written_are_permission_errors(samples):
    """An unreadable model (-3) names the input, a read-only folder (-6) the output. Run as an
    unprivileged user (root reads and writes anything), in a folder that user may enter."""
    if os.name != "posix":
        pytest.skip("POSIX permissions")
    prefix = []
    if os.geteuid() == 0:
        setpriv = shutil.which("setpriv")
        if not setpriv:
            pytest.skip("running as root without setpriv to drop to an unprivileged user")
        prefix = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"]
    shared = Path(tempfile.mkdtemp(prefix="emwatermark-perm-"))
    try:
        shared.chmod(0o755)
        model, unreadable = shared / "model.ply", shared / "unreadable.ply"
        shutil.copyfile(samples / "cylinder-part.ply", model)
        shutil.copyfile(samples / "cylinder-part.ply", unreadable)
        model.chmod(0o644)
        unreadable.chmod(0o000)
        (shared / "locked").mkdir(mode=0o555)
        probe = ("import emwatermark, sys\n"
                 "try:\n"
                 "    emwatermark.embed(sys.argv[1], sys.argv[2], sys.argv[3])\n"
                 "except PermissionError as e:\n"
                 "    print(type(e).__name__, e.code, e.errno, e.filename)\n")
        # The system's interpreter with the package from the source tree: the suite's venv is
        # in a folder of root's.
        interpreter = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
        env = dict(os.environ, PYTHONPATH=str(REPO / "python"),
                   EMWATERMARK_LIBRARY=emwatermark.find_library())
        reach = subprocess.run(prefix + [interpreter, "-c", "import emwatermark._library as l; "
                                         "l.library()"], env=env, cwd=shared,
                               capture_output=True)
        if reach.returncode != 0:
            pytest.skip("the unprivileged user cannot load the package and the library")
        for source, output, named in [(unreadable, shared / "a.ply", unreadable),
                                      (model, shared / "locked" / "a.ply",
                                       shared / "locked" / "a.ply")]:
            ran = subprocess.run(prefix + [interpreter, "-c", probe, str(source), ID,
                                           str(output)],
                                 env=env, cwd=shared, capture_output=True, text=True)
            assert ran.returncode == 0, ran.stderr
            code = -3 if source == unreadable else -6
            assert ran.stdout.splitlines()[-1] == \
                f"EMwatermarkPermissionError {code} {errno.EACCES} {named}"
            assert not output.exists()
    finally:
        (shared / "locked").chmod(0o755)
        shutil.rmtree(shared)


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


def test_embed_refuses_what_the_command_refuses_unless_forced(samples, tmp_path):
    stl = samples / "bumpy-torus.stl"
    marked = tmp_path / "marked.stl"
    emwatermark.embed(stl, OTHER_ID, marked)
    cases = [  # input, watermark, output, error class, path named, words
        (stl, "0" * 32, tmp_path / "zero.stl", emwatermark.ZeroWatermarkError, None,
         "all-zero"),
        (stl, ID, tmp_path / "x.ply", emwatermark.FormatMismatchError, tmp_path / "x.ply",
         f"would hold STL data under a name that says PLY, so it could not be opened as what "
         f"it claims to be: name it {tmp_path / 'x.stl'}"),
        (stl, ID, tmp_path / "x", emwatermark.FormatMismatchError, tmp_path / "x",
         "says no model format"),
        (marked, ID, tmp_path / "again.stl", emwatermark.AlreadyMarkedError, marked,
         f"already carries the watermark {OTHER_ID}"),
    ]
    for model, watermark, output, error, path, words in cases:
        with pytest.raises(error) as refused:
            emwatermark.embed(model, watermark, output)
        assert isinstance(refused.value, ValueError)
        assert refused.value.code is None
        assert refused.value.path == (None if path is None else str(path))
        assert words in str(refused.value) and "force=True" in str(refused.value)
        assert not output.exists()
        if watermark == "0" * 32:
            # Forced, the library's own read-back refuses it: it reads as damaged.
            with pytest.raises(ValueError) as unread:
                emwatermark.embed(model, watermark, output, force=True)
            assert unread.value.code == -8 and not output.exists()
            continue
        emwatermark.embed(model, watermark, output, force=True)
        assert output.is_file()
    # Forced, the extensionless output still holds the model's format.
    assert (tmp_path / "x").read_bytes() == (tmp_path / "x.ply").read_bytes()


def test_quiet_log_dir_and_messages(samples, tmp_path, capfd):
    model = samples / "cylinder-part.ply"
    emwatermark.embed(model, ID, tmp_path / "loud.ply", quiet=False)
    loud = capfd.readouterr()
    assert loud.out  # the library's own lines

    logs = tmp_path / "logs 日志"
    logs.mkdir()
    emwatermark.embed(model, ID, tmp_path / "logged.ply", log_dir=logs)
    assert capfd.readouterr() == ("", "")
    assert {p.name for p in logs.iterdir()} == LOGS
    assert not LOGS & {p.name for p in tmp_path.iterdir()}

    heard = []
    emwatermark.embed(model, ID, tmp_path / "heard.ply",
                      on_message=lambda text, stream, code: heard.append((text, stream, code)))
    assert capfd.readouterr() == ("", "")
    assert heard and all(stream in (1, 2) for _, stream, _ in heard)
    # The console's text, a line (or a piece of one) at a time, without the ends of lines.
    assert "".join(text for text, stream, _ in heard if stream == 1) == loud.out.replace("\n", "")
    assert {code for _, _, code in heard} <= {0}
    # However it was said, the same copy.
    assert (tmp_path / "loud.ply").read_bytes() == (tmp_path / "logged.ply").read_bytes() == \
        (tmp_path / "heard.ply").read_bytes()


def test_binary_stl_copies(samples, tmp_path):
    emwatermark.embed(samples / "bumpy-torus.stl", ID, tmp_path / "binary.stl", stl_binary=True)
    data = (tmp_path / "binary.stl").read_bytes()
    triangles = int.from_bytes(data[80:84], "little")
    assert len(data) == 84 + 50 * triangles and triangles > 0
    assert emwatermark.extract(tmp_path / "binary.stl").watermark == ID
    with pytest.raises(ValueError, match="STL models only"):
        emwatermark.embed(samples / "cylinder-part.ply", ID, tmp_path / "a.ply", stl_binary=True)


def _manifest(folder):
    return json.loads((folder / "manifest.json").read_text(encoding="utf-8"))


def test_copies_are_the_files_single_embeds_write_listed_in_one_manifest(samples, tmp_path):
    ids = [format(v, "032b") for v in (0x0F0F0F0F, 0x12345678, 0xCAFEF00D, 0x80000001, 0x7)]
    model = samples / "terrain-scan.obj"
    copies = emwatermark.embed_copies(model, ids, tmp_path / "out", jobs=2)
    assert copies == [tmp_path / "out" / f"terrain-scan-{i}.obj" for i in ids]
    assert copies == [emwatermark.copy_path(model, i, tmp_path / "out") for i in ids]
    # However many processes made them, one manifest lists them all, in the order of ids.
    assert sorted(p.name for p in (tmp_path / "out").iterdir()) == sorted(
        [c.name for c in copies] + ["manifest.csv", "manifest.json"])
    manifest = _manifest(tmp_path / "out")
    assert manifest["model"] == str(model)
    assert [(c["label"], c["id"], c["file"]) for c in manifest["copies"]] == \
        [("", i, c.name) for i, c in zip(ids, copies)]
    for watermark, copy, listed in zip(ids, copies, manifest["copies"]):
        single = tmp_path / f"single-{watermark}.obj"
        emwatermark.embed(model, watermark, single)
        assert copy.read_bytes() == single.read_bytes(), watermark
        assert listed["sha256"] == hashlib.sha256(copy.read_bytes()).hexdigest()
    csv = (tmp_path / "out" / "manifest.csv").read_text().splitlines()
    assert csv == ["label,id,file,sha256"] + [
        f",{c['id']},{c['file']},{c['sha256']}" for c in manifest["copies"]]
    # No run log in the working or the output folder.
    assert not LOGS & {p.name for p in tmp_path.iterdir()}

    # As many jobs as cores by default, however few IDs.
    assert len(emwatermark.embed_copies(samples / "cylinder-part.ply", ids[:2],
                                        tmp_path / "few")) == 2


def test_copies_with_labels_names_binary_stl_and_resume(samples, tmp_path):
    ids = [format(v, "032b") for v in (0x11111111, 0x22222222, 0x33333333, 0x44444444)]
    labels = ["Acme, Inc.", 'the "B" shop', "Çelik", "d"]
    out = tmp_path / "out"
    copies = emwatermark.embed_copies(samples / "bumpy-torus.stl", ids, out, labels=labels,
                                      name="{label}-{id}.{ext}", stl_binary=True, jobs=3)
    assert copies == [out / f"{label}-{i}.stl" for label, i in zip(labels, ids)]
    manifest = _manifest(out)
    assert [(c["label"], c["id"]) for c in manifest["copies"]] == list(zip(labels, ids))
    csv = (out / "manifest.csv").read_text(encoding="utf-8").splitlines()
    assert csv[1].startswith('"Acme, Inc.",') and csv[2].startswith('"the ""B"" shop",')
    for watermark, copy in zip(ids, copies):
        data = copy.read_bytes()
        assert len(data) == 84 + 50 * int.from_bytes(data[80:84], "little")
        assert emwatermark.extract(copy).watermark == watermark

    # An interrupted run: one copy lost, one damaged, one never listed (a shard's manifest
    # left behind lists the rest). resume remakes exactly those.
    copies[0].unlink()
    copies[1].write_bytes(b"damaged")
    kept = copies[3].stat().st_mtime_ns
    rest = dict(manifest, copies=manifest["copies"][3:])
    (out / "manifest-2-of-2.json").write_text(json.dumps(rest), encoding="utf-8")
    (out / "manifest.json").write_text(json.dumps(dict(manifest, copies=manifest["copies"][:3])),
                                       encoding="utf-8")
    again = emwatermark.embed_copies(samples / "bumpy-torus.stl", ids, out, labels=labels,
                                     name="{label}-{id}.{ext}", stl_binary=True, resume=True)
    assert again == copies
    assert copies[3].stat().st_mtime_ns == kept
    assert _manifest(out) == manifest
    assert sorted(p.name for p in out.iterdir()) == sorted(
        [c.name for c in copies] + ["manifest.csv", "manifest.json"])
    for watermark, copy in zip(ids, copies):
        assert emwatermark.extract(copy).watermark == watermark


def test_copies_refuse_what_embed_refuses_and_report_the_command_failing(samples, tmp_path):
    model = samples / "bumpy-torus.stl"
    out = tmp_path / "out"
    for ids, kwargs in [([ID, ID], {}), ([ID, "01"], {}), ([ID], {"labels": ["a", "b"]}),
                        ([ID], {"labels": ["two\nlines"]}), ([ID], {"shard": (3, 2)})]:
        with pytest.raises(ValueError):
            emwatermark.embed_copies(model, ids, out, **kwargs)
    with pytest.raises(emwatermark.ZeroWatermarkError):
        emwatermark.embed_copies(model, [ID, "0" * 32], out)
    marked = tmp_path / "marked.stl"
    emwatermark.embed(model, OTHER_ID, marked)
    with pytest.raises(emwatermark.AlreadyMarkedError):
        emwatermark.embed_copies(marked, [ID], out)
    with pytest.raises(FileNotFoundError) as missing:
        emwatermark.embed_copies(tmp_path / "missing.stl", [ID, OTHER_ID], out)
    assert missing.value.filename == str(tmp_path / "missing.stl")
    with pytest.raises(emwatermark.CommandError) as failed:
        emwatermark.embed_copies(model, [ID, OTHER_ID], out, name="{nope}.stl", jobs=2)
    assert failed.value.returncode == 2 and "{nope}" in failed.value.stderr
    assert not out.exists() or not any(out.iterdir())
    assert emwatermark.embed_copies(model, [], tmp_path / "none") == []


def test_trace_names_the_recipient(samples, tmp_path):
    model = samples / "cylinder-part.ply"
    ids = [format(v, "032b") for v in (0x0F0F0F0F, 0x12345678, 0x7)]
    labels = ["north", "south", "east"]
    copies = emwatermark.embed_copies(model, ids, tmp_path / "out", labels=labels)
    id_file = tmp_path / "ids.txt"
    id_file.write_text("".join(f"{i} {label}\n" for i, label in zip(ids, labels)))
    for source in [tmp_path / "out" / "manifest.json", id_file, dict(zip(ids, labels))]:
        found = emwatermark.trace(copies[1], model, source)
        assert found.identified and (found.watermark, found.label) == (ids[1], "south")
        assert found.best.false_accusation_probability < found.threshold
        assert found.best.agreement == 1.0 and found.best.votes > 0
        assert {c.watermark for c in found.runners_up} <= set(ids) - {ids[1]}
        assert found.report["verdict"] == "identified"
        assert found.suspect == str(copies[1]) and found.original == str(model)
    plain = emwatermark.trace(copies[0], model, ids, threshold=1e-12)
    assert plain.identified and plain.label == "" and plain.threshold == 1e-12
    # The original carries none of the IDs.
    innocent = emwatermark.trace(model, model, ids)
    assert not innocent.identified and innocent.report["verdict"] == "not-identified"

    for suspect, original in [(tmp_path / "leak.ply", model), (copies[0], tmp_path / "o.ply")]:
        with pytest.raises(FileNotFoundError) as missing:
            emwatermark.trace(suspect, original, ids)
        assert missing.value.filename == str(tmp_path / ("leak.ply" if suspect != copies[0]
                                                         else "o.ply"))
    # A file that is no model: the command's reason, naming the file.
    (tmp_path / "garbage.ply").write_bytes(b"ply\nnot really\n")
    for suspect, original, named in [(tmp_path / "garbage.ply", model, "garbage.ply"),
                                     (copies[0], tmp_path / "garbage.ply", "garbage.ply"),
                                     (tmp_path / "ids.txt", model, "ids.txt")]:
        with pytest.raises(ValueError) as unread:
            emwatermark.trace(suspect, original, ids)
        assert unread.value.path == str(tmp_path / named), unread.value
    with pytest.raises(ValueError):
        emwatermark.trace(copies[0], model, ids, threshold=2.0)
    with pytest.raises(ValueError):
        emwatermark.trace(copies[0], model, [])


def test_the_library_is_found_beside_the_package_the_build_tree_the_prefix_then_the_loader(
        tmp_path, monkeypatch):
    fake = tmp_path / "libEMwatermark.so.0"
    fake.write_bytes(b"")
    monkeypatch.setenv("EMWATERMARK_LIBRARY", str(fake))
    assert _library.find_library() == str(fake)
    monkeypatch.setenv("EMWATERMARK_LIBRARY", str(tmp_path / "missing.so"))
    with pytest.raises(FileNotFoundError, match="EMWATERMARK_LIBRARY"):
        _library.find_library()

    monkeypatch.delenv("EMWATERMARK_LIBRARY")
    package, build, prefix = tmp_path / "pkg", tmp_path / "build", tmp_path / "prefix" / "lib"
    for folder in (package, build, prefix):
        folder.mkdir(parents=True)
    monkeypatch.setattr(_library, "_package_dir", lambda: package)
    monkeypatch.setattr(_library, "_build_tree_dirs", lambda: [build])
    monkeypatch.setattr(_library, "_prefix_library_dirs", lambda: [prefix])
    monkeypatch.setattr(_library.ctypes.util, "find_library", lambda name: None)
    with pytest.raises(FileNotFoundError, match="searched"):
        _library.find_library()
    monkeypatch.setattr(_library.ctypes.util, "find_library",
                        lambda name: "libEMwatermark.so.0" if name == "EMwatermark" else None)
    assert _library.find_library() == "libEMwatermark.so.0"
    found = []
    for folder in (prefix, build, package):
        (folder / "libEMwatermark.so").write_bytes(b"")
        found.append(_library.find_library())
    assert found == [str(f / "libEMwatermark.so") for f in (prefix, build, package)]


def test_the_package_prefix_is_read_from_where_it_is_installed(tmp_path, monkeypatch):
    for layout, prefix in [("lib/python3.11/site-packages", "p"), ("lib/python3/dist-packages",
                                                                    "p"),
                           ("local/lib/python3.11/dist-packages", "p/local"), ("src", None)]:
        package = tmp_path / "p" / layout / "emwatermark"
        monkeypatch.setattr(_library, "_package_dir", lambda: package)
        assert _library._package_prefix() == (tmp_path / prefix if prefix else None)


def test_strings_cross_as_two_byte_units():
    buffer = _library.utf16("a\U0001D11E")
    assert list(buffer) == [0x61, 0xD834, 0xDD1E, 0]


def test_the_version_is_the_headers():
    header = (REPO / "include" / "EMwatermark.h").read_text()
    version = re.search(r'#define EMWATERMARK_VERSION_STRING "([^"]+)"', header).group(1)
    assert emwatermark.__version__ == version
    from importlib.metadata import version as installed_version

    assert installed_version("emwatermark") == version


def test_a_shard_lists_its_own_copies_and_resumes_from_its_manifest(samples, tmp_path):
    ids = [format(v, "032b") for v in (0x01010101, 0x02020202, 0x03030303, 0x04040404)]
    out = tmp_path / "out"
    first = emwatermark.embed_copies(samples / "cylinder-part.ply", ids, out, shard=(2, 2))
    assert first == [emwatermark.copy_path(samples / "cylinder-part.ply", i, out)
                     for i in ids[2:]]
    assert sorted(p.name for p in out.glob("manifest*")) == ["manifest-2-of-2.csv",
                                                             "manifest-2-of-2.json"]
    first[0].unlink()
    kept = first[1].stat().st_mtime_ns
    again = emwatermark.embed_copies(samples / "cylinder-part.ply", ids, out, shard=(2, 2),
                                     resume=True)
    assert again == first and first[1].stat().st_mtime_ns == kept
    assert emwatermark.extract(first[0]).watermark == ids[2]
    # Once every shard is done, one manifest.
    emwatermark.embed_copies(samples / "cylinder-part.ply", ids, out, shard=(1, 2))
    merged = emwatermark.merge_manifests(out)
    assert [c["id"] for c in json.loads(merged.read_text())["copies"]] == ids
    assert sorted(p.name for p in out.glob("manifest*")) == ["manifest.csv", "manifest.json"]
