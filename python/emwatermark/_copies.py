"""Many fingerprinted copies of one model, made by `emwatermark embed --ids` processes, and the
one manifest that lists them."""

import hashlib
import json
import os
import re
import subprocess
import tempfile
from pathlib import Path
from typing import Any, Dict, Iterable, List, Optional, Sequence, Tuple

from ._errors import EMwatermarkFileNotFoundError, EMwatermarkValueError, ZeroWatermarkError
from ._library import PathArg, find_command
from ._watermark import Watermark, model_format, watermark_text

_SHARD_MANIFEST = re.compile(r"^manifest-(\d+)-of-(\d+)\.json$")

# The largest fingerprint strength embed takes (the library's and the command's bound).
MAX_STRENGTH = 0.01


class CommandError(RuntimeError):
    """The emwatermark command failed: returncode and its messages (stderr)."""

    returncode: int
    stderr: str

    def __init__(self, returncode: int, stderr: str, args: Sequence[str]) -> None:
        self.returncode = returncode
        self.stderr = stderr
        super().__init__(f"{' '.join(map(str, args))} exited {returncode}: {stderr.strip()}")


def _default_jobs() -> int:
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def copy_path(model: PathArg, watermark: Watermark, out_dir: PathArg) -> Path:
    """Where embed_copies puts the copy for watermark under the default name: out_dir/NAME-ID.EXT
    for a model NAME.EXT, EXT being the path's last three characters (which choose the
    format)."""
    text = os.fsdecode(model)
    name = Path(text).name
    ext = text[-3:]
    stem = name[:-4] if len(name) > 4 and name.endswith("." + ext) else name
    return Path(os.fsdecode(out_dir)) / f"{stem}-{watermark_text(watermark)}.{ext}"


def _sha256(path: Path) -> Optional[str]:
    digest = hashlib.sha256()
    try:
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
    except OSError:
        return None
    return digest.hexdigest()


def _csv_field(text: str) -> str:
    # As the command writes it: quoted only when it holds a comma or a quote.
    if "," not in text and '"' not in text:
        return text
    return '"' + text.replace('"', '""') + '"'


def _replace_file(path: Path, text: str) -> None:
    # Replaced in one step, so that a reader never sees half a manifest.
    temporary = path.with_name(f"{path.name}.{os.getpid()}.part")
    temporary.write_text(text, encoding="utf-8", newline="\n")
    os.replace(temporary, path)


def _write_manifest(out: Path, document: Dict[str, Any]) -> None:
    csv = ["label,id,file,sha256"]
    for copy in document["copies"]:
        csv.append(",".join([_csv_field(copy["label"]), copy["id"], _csv_field(copy["file"]),
                             copy["sha256"]]))
    _replace_file(out / "manifest.csv", "\n".join(csv) + "\n")
    _replace_file(out / "manifest.json", json.dumps(document, indent=2, ensure_ascii=False) + "\n")


def _read_manifest(path: Path) -> Optional[Dict[str, Any]]:
    try:
        with open(path, encoding="utf-8") as f:
            document = json.load(f)
    except (OSError, ValueError):
        return None
    if not isinstance(document, dict) or not isinstance(document.get("copies"), list):
        return None
    return document


def _manifests_in(out: Path) -> List[Path]:
    """out/manifest.json first, then the shards' manifests by N, then K."""
    shards: List[Tuple[int, int, Path]] = []
    if out.is_dir():
        for entry in out.iterdir():
            match = _SHARD_MANIFEST.match(entry.name)
            if match:
                shards.append((int(match.group(2)), int(match.group(1)), entry))
    found = [out / "manifest.json"] if (out / "manifest.json").is_file() else []
    return found + [path for _, _, path in sorted(shards)]


def _remove_shard_manifests(paths: Iterable[Path]) -> None:
    for path in paths:
        if _SHARD_MANIFEST.match(path.name):
            for twin in (path, path.with_suffix(".csv")):
                try:
                    twin.unlink()
                except FileNotFoundError:
                    pass


def merge_manifests(out_dir: PathArg) -> Path:
    """Merges out_dir/manifest.json and the shards' manifest-K-of-N.json into one
    out_dir/manifest.json and .csv (a later listing of an ID replacing an earlier one), removes
    the shards' and returns the merged JSON's path. The document keeps the fields of the first
    manifest beside "copies"."""
    out = Path(os.fsdecode(out_dir))
    sources = _manifests_in(out)
    document: Optional[Dict[str, Any]] = None
    copies: Dict[str, Dict[str, Any]] = {}
    for path in sources:
        read = _read_manifest(path)
        if read is None:
            continue
        if document is None:
            document = {k: v for k, v in read.items() if k != "copies"}
        for copy in read["copies"]:
            copies.pop(copy["id"], None)
            copies[copy["id"]] = copy
    if document is None:
        raise FileNotFoundError(f"no manifest in {out}")
    document["copies"] = list(copies.values())
    _write_manifest(out, document)
    _remove_shard_manifests(sources)
    return out / "manifest.json"


def _id_lines(texts: Sequence[str], labels: Optional[Sequence[str]]) -> str:
    lines = []
    for i, text in enumerate(texts):
        if labels is None or not labels[i]:
            lines.append(text)
        else:
            lines.append(f'{text},"' + labels[i].replace('"', '""') + '"')
    return "\n".join(lines) + "\n"


def _check_labels(labels: Optional[Sequence[str]], count: int) -> None:
    if labels is None:
        return
    if len(labels) != count:
        raise ValueError(f"{len(labels)} labels for {count} IDs")
    for label in labels:
        if not isinstance(label, str) or any(c in label for c in "\r\n\0"):
            raise ValueError(f"a label is a line of text, got {label!r}")


def embed_copies(model: PathArg, ids: Sequence[Watermark], out_dir: PathArg, *,
                 labels: Optional[Sequence[str]] = None, name: Optional[str] = None,
                 jobs: Optional[int] = None, shard: Optional[Tuple[int, int]] = None,
                 resume: bool = False, stl_binary: bool = False, force: bool = False,
                 key: Optional[PathArg] = None,
                 strength: Optional[float] = None) -> List[Path]:
    """Writes one watermarked copy of model per ID into out_dir (created when missing) and
    returns their paths, in the order of ids. Each copy is the file embed(model, id, path)
    writes.

    labels (one per ID) name the recipients in the manifest; name is the command's --name
    template for the copies' file names ("{name}", "{ext}", "{id}", "{label}"; default
    "{name}-{id}.{ext}"). stl_binary writes binary STL. The IDs are split into `jobs` slices
    (default: the cores this process may use), each made by one `emwatermark embed MODEL --ids
    FILE --out-dir DIR --shard K/N` process that reads and cleans the model once; when all are
    done their manifests are merged into one, out_dir/manifest.csv and .json (the label, ID,
    file name and SHA-256 of every copy). With resume, copies that a manifest in out_dir
    (merged, or a shard's left by an interrupted run) lists and whose files still hash as listed
    are kept, and only the others are made. The guards of embed() apply (the all-zero ID, a
    marked model; force=True skips them, and the command's own).

    With shard=(k, n), only the k-th of n consecutive slices of ids is made, by one process,
    which lists its copies in out_dir/manifest-k-of-n.csv and .json (and with resume keeps
    those that manifest lists and whose files still hash as listed): tasks of one batch on
    several machines share an output folder, and merge_manifests(out_dir) joins their lists
    once all are done. The command's run logs are left in a temporary folder and removed.

    key and strength are embed()'s: the command's --key and --strength, so that every copy
    also carries its recipient's keyed geometric pattern (the manifest records the key's
    identifier and the strength, never the key). A missing key file raises FileNotFoundError."""
    texts = [watermark_text(i) for i in ids]
    if len(set(texts)) != len(texts):
        raise ValueError("the same ID is listed twice")
    _check_labels(labels, len(texts))
    if shard is not None:
        k, n = shard
        if not 1 <= k <= n:
            raise ValueError("shard must be (k, n) with 1 <= k <= n")
        if jobs not in (None, 1):
            raise ValueError("a shard is made by one process: jobs must be 1")
    key_path = os.path.abspath(os.fsdecode(key)) if key is not None else None
    if strength is not None:
        if key_path is None:
            raise EMwatermarkValueError(
                None, "embed_copies", None,
                "strength applies to the geometric layer: give key=KEYFILE")
        if isinstance(strength, bool) or not isinstance(strength, (int, float)) or \
                not 0.0 < float(strength) <= MAX_STRENGTH:
            raise EMwatermarkValueError(
                None, "embed_copies", None,
                f"strength is the peak displacement as a fraction of the bounding box's "
                f"diagonal, above 0 and at most {MAX_STRENGTH}, not {strength!r}")
    if key_path is not None and not os.path.lexists(key_path):
        raise EMwatermarkFileNotFoundError(None, "embed_copies", key_path,
                                           "the fingerprint key file does not exist")
    if not texts:
        return []
    model_path = os.path.abspath(os.fsdecode(model))
    if not os.path.exists(model_path):
        raise EMwatermarkFileNotFoundError(-3, "embed_copies", model_path)
    if stl_binary and model_format(model_path) != "STL":
        raise EMwatermarkValueError(None, "embed_copies", model_path,
                                    "stl_binary applies to STL models only")
    if not force:
        if "0" * 32 in texts:
            raise ZeroWatermarkError(
                None, "embed_copies", None,
                "the ID list holds the all-zero watermark, which cannot be read back as found "
                "(extract reports it as damaged): give that recipient another ID, or pass "
                "force=True to embed anyway")
        from . import check_embed

        # The marked-model guard; the command checks the copies' names against the format.
        check_embed(model_path, texts[0], model_path)
    out = Path(os.path.abspath(os.fsdecode(out_dir)))
    out.mkdir(parents=True, exist_ok=True)

    done: Dict[str, Dict[str, Any]] = {}
    earlier = _manifests_in(out) if shard is None else []
    if resume and shard is None:
        wanted = set(texts)
        for path in earlier:
            for copy in (_read_manifest(path) or {"copies": []})["copies"]:
                file = out / copy.get("file", "")
                if copy.get("id") in wanted and copy.get("file") and \
                        _sha256(file) == copy.get("sha256"):
                    done[copy["id"]] = copy
    todo = [i for i, t in enumerate(texts) if t not in done]

    if shard is not None:
        slices = [shard]
    else:
        count = max(1, min(jobs or _default_jobs(), len(todo) or 1))
        slices = [(k + 1, count) for k in range(count)]
    made: List[Dict[str, Any]] = []
    document: Optional[Dict[str, Any]] = None
    if todo:
        command = find_command()
        with tempfile.TemporaryDirectory(prefix="emwatermark-") as scratch:
            ids_file = Path(scratch) / "ids.txt"
            ids_file.write_text(
                _id_lines([texts[i] for i in todo],
                          None if labels is None else [labels[i] for i in todo]),
                encoding="utf-8")
            running = []
            for k, n in slices:
                folder = Path(scratch) / f"shard-{k}"
                folder.mkdir()
                # Each process makes its slice one copy at a time: the processes are the jobs.
                args = [command, "embed", model_path, "--ids", str(ids_file), "--out-dir",
                        str(out), "--shard", f"{k}/{n}", "--jobs", "1", "--quiet"]
                args += ["--name", name] if name is not None else []
                args += ["--stl-binary"] if stl_binary else []
                args += ["--force"] if force else []
                args += ["--key", key_path] if key_path is not None else []
                args += ["--strength", repr(float(strength))] if strength is not None else []
                # A shard's own manifest is the record of what it made before.
                args += ["--resume"] if resume and shard is not None else []
                running.append((args, subprocess.Popen(
                    args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)))
            failures = []
            for args, process in running:
                _, stderr = process.communicate()
                if process.returncode != 0:
                    failures.append(CommandError(process.returncode,
                                                 stderr.decode("utf-8", "replace"), args))
            if failures:
                # The shards' manifests stay: resume=True picks up what they list.
                raise failures[0]
        for k, n in slices:
            read = _read_manifest(out / f"manifest-{k}-of-{n}.json")
            if read is None:
                raise CommandError(0, f"no manifest-{k}-of-{n}.json in {out}", [command])
            if document is None:
                document = {key: v for key, v in read.items() if key != "copies"}
            made.extend(read["copies"])

    if shard is not None:
        return [out / copy["file"] for copy in made]

    by_id = dict(done)
    by_id.update({copy["id"]: copy for copy in made})
    if document is None:  # everything was in place already
        document = {key: v for key, v in (_read_manifest(earlier[0]) or {}).items()
                    if key != "copies"} if earlier else {"model": model_path}
    copies = []
    for i, text in enumerate(texts):
        copy = dict(by_id[text])
        copy["label"] = labels[i] if labels is not None else copy.get("label", "")
        copies.append(copy)
    document["copies"] = copies
    _write_manifest(out, document)
    _remove_shard_manifests(earlier + [out / f"manifest-{k}-of-{n}.json" for k, n in slices])
    return [out / copy["file"] for copy in copies]
