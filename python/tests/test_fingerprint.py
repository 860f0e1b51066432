"""The keyed geometric layer from Python: new_key(), embed(key=, strength=) through the library,
embed_copies(key=, strength=) and trace(key=) through the command."""

import json
import os
import stat
import subprocess

import pytest

import emwatermark
from conftest import ID, OTHER_ID

SAMPLES = ["bumpy-torus.stl", "cylinder-part.ply", "terrain-scan.obj"]


def _command(*args, cwd):
    ran = subprocess.run([emwatermark.find_command(), *map(str, args)], cwd=cwd,
                         capture_output=True)
    assert ran.returncode == 0, ran.stderr.decode()
    return ran


def _canonical_corners(source, target):
    """A leaker's pass over an OBJ: every face starts at its smallest point index, which erases
    the corner-order watermark and keeps every position."""
    lines = []
    for line in source.read_text().split("\n"):
        if line.startswith("f "):
            corners = line.split()[1:]
            first = min(range(len(corners)), key=lambda i: int(corners[i].split("/")[0]))
            line = "f " + " ".join(corners[first:] + corners[:first])
        lines.append(line)
    target.write_text("\n".join(lines))


@pytest.fixture()
def key(tmp_path):
    path = tmp_path / "密钥 key.bin"
    identifier = emwatermark.new_key(path)
    assert len(identifier) == 16 and int(identifier, 16) >= 0
    return path


def test_new_key_writes_32_private_bytes_and_never_replaces_a_file(tmp_path, key):
    data = key.read_bytes()
    assert len(data) == 32
    assert stat.S_IMODE(os.stat(key).st_mode) == 0o600
    with pytest.raises(FileExistsError) as exists:
        emwatermark.new_key(key)
    assert exists.value.filename == str(key)
    assert key.read_bytes() == data
    other = tmp_path / "other.key"
    emwatermark.new_key(other)
    assert other.read_bytes() != data


@pytest.mark.parametrize("sample", SAMPLES)
def test_a_keyed_embed_is_the_commands_copy(samples, tmp_path, sample, key):
    model = samples / sample
    ext = sample[-3:]
    heard = []
    for strength, option in [(None, []), (2e-4, ["--strength", "2e-4"])]:
        mine, theirs = tmp_path / f"mine.{ext}", tmp_path / f"theirs.{ext}"
        emwatermark.embed(model, ID, mine, key=key, strength=strength,
                          on_message=lambda text, stream, code: heard.append(text))
        _command("embed", "--quiet", model, ID, theirs, "--key", key, *option, cwd=tmp_path)
        assert mine.read_bytes() == theirs.read_bytes(), strength
        assert emwatermark.extract(mine).watermark == ID
    emwatermark.embed(model, ID, tmp_path / f"plain.{ext}")
    assert (tmp_path / f"plain.{ext}").read_bytes() != mine.read_bytes()
    secret = key.read_bytes()
    said = "\n".join(heard)
    assert heard and secret.hex() not in said and secret.hex()[:16] not in said


def test_key_and_strength_refusals_name_the_key_never_its_bytes(samples, tmp_path, key):
    model = samples / "cylinder-part.ply"
    out = tmp_path / "out.ply"
    missing = tmp_path / "missing.key"
    with pytest.raises(FileNotFoundError) as absent:
        emwatermark.embed(model, ID, out, key=missing)
    assert absent.value.filename == str(missing) and absent.value.code == -1
    short = tmp_path / "short.key"
    short.write_bytes(key.read_bytes()[:31])
    with pytest.raises(ValueError) as wrong:
        emwatermark.embed(model, ID, out, key=short)
    assert wrong.value.path == str(short) and "31 bytes, not 32" in str(wrong.value)
    assert key.read_bytes().hex()[:16] not in str(wrong.value)
    if os.geteuid() != 0:
        locked = tmp_path / "locked.key"
        locked.write_bytes(key.read_bytes())
        locked.chmod(0)
        with pytest.raises(PermissionError):
            emwatermark.embed(model, ID, out, key=locked)
    for strength in [0, -1e-4, float("nan"), 0.02, "1e-4", True]:
        with pytest.raises(ValueError, match="strength"):
            emwatermark.embed(model, ID, out, key=key, strength=strength)
        with pytest.raises(ValueError, match="strength"):
            emwatermark.embed_copies(model, [ID], tmp_path / "c", key=key, strength=strength)
    with pytest.raises(ValueError, match="give key"):
        emwatermark.embed(model, ID, out, strength=1e-4)
    with pytest.raises(ValueError, match="give key"):
        emwatermark.embed_copies(model, [ID], tmp_path / "c", strength=1e-4)
    with pytest.raises(FileNotFoundError) as copies_absent:
        emwatermark.embed_copies(model, [ID], tmp_path / "c", key=missing)
    assert copies_absent.value.filename == str(missing)
    assert not out.exists() and not (tmp_path / "c").exists()


def test_keyed_copies_are_the_single_embeds_and_the_manifest_names_only_the_keys_id(
        samples, tmp_path, key):
    model = samples / "terrain-scan.obj"
    for strength in (None, 5e-4):
        out = tmp_path / f"out-{strength}"
        copies = emwatermark.embed_copies(model, [ID, OTHER_ID], out, key=key,
                                          strength=strength, jobs=2)
        for watermark, copy in zip([ID, OTHER_ID], copies):
            single = tmp_path / f"single-{strength}-{watermark}.obj"
            emwatermark.embed(model, watermark, single, key=key, strength=strength)
            assert copy.read_bytes() == single.read_bytes(), (strength, watermark)
        manifest = (out / "manifest.json").read_text(encoding="utf-8")
        recorded = json.loads(manifest)["fingerprint"]
        assert recorded["strength"] == (strength or 0.0003)
        assert len(recorded["keyIdentifier"]) == 16
        assert key.read_bytes().hex()[:16] not in manifest
    # The strength reached the command: the two batches' copies differ.
    assert (tmp_path / "out-None" / copies[0].name).read_bytes() != copies[0].read_bytes()


def test_trace_with_the_key_names_the_recipient_a_wrong_key_nobody(samples, tmp_path, key):
    model = samples / "terrain-scan.obj"
    ids = {ID: "alice", OTHER_ID: "bob"}
    copies = emwatermark.embed_copies(model, list(ids), tmp_path / "out", key=key)
    leak = tmp_path / "leak.obj"
    _canonical_corners(copies[0], leak)
    # The corner orders are gone: without the key nobody is named.
    assert not emwatermark.trace(leak, model, ids).identified
    found = emwatermark.trace(leak, model, ids, key=key)
    assert found.identified
    assert [(a.watermark, a.label, a.layer) for a in found.accused] == \
        [(ID, "alice", "geometric")]
    assert found.accused[0].false_accusation_probability < found.threshold
    assert "geometric" in found.report["layers"]
    wrong = tmp_path / "wrong.key"
    emwatermark.new_key(wrong)
    stranger = emwatermark.trace(leak, model, ids, key=wrong)
    assert not stranger.identified and stranger.accused == ()
    # On an intact copy the corner orders still name the recipient, whatever the key.
    assert emwatermark.trace(copies[1], model, ids, key=wrong).label == "bob"
    with pytest.raises(FileNotFoundError) as absent:
        emwatermark.trace(leak, model, ids, key=tmp_path / "none.key")
    assert absent.value.filename == str(tmp_path / "none.key")
