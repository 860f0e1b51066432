"""EMwatermark from Python: embed a 32-bit watermark into STL, PLY and OBJ models, read it
back, verify it, and make many fingerprinted copies at once.

Every function takes paths as str, bytes or os.PathLike; the library is found by
find_library() (the EMWATERMARK_LIBRARY variable, an installed prefix or a source checkout's
build/). Refusals raise EMwatermarkError, which names the code and its meaning. embed() writes
the library's three run logs (EMwatermark.txt, emNormal.txt, empts.txt) into the working
folder; empts.txt tells where the marks are, so never ship it with a copy.
"""

import ctypes
import json
import os
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import List, Optional, Tuple

from ._library import (CODE_MEANINGS, EMwatermarkError, call_lock, find_command,
                       find_library, library, utf16)

__version__ = "0.1.0"
__all__ = ["embed", "extract", "verify", "embed_copies", "Reading", "Mark",
           "EMwatermarkError", "CODE_MEANINGS", "find_library", "find_command"]

# A reading is rarely over 2 KiB beyond its path; a larger one is asked for again.
_REPORT_BUFFER = 16384


@dataclass(frozen=True)
class Mark:
    """A top-valence vertex the reading examined."""
    point: int
    valence: int
    position: Tuple[float, float, float]
    fan_points: int  # points of its fan on the far edge; 0: no fan
    used: bool  # its votes make up the reading


@dataclass(frozen=True)
class Reading:
    """What extract() read: verdict is "found", "damaged" or "not found"; watermark is the 32
    characters only when found; confidence is the share of triangle votes that agree."""
    verdict: str
    watermark: Optional[str]
    confidence: float
    marks: Tuple[Mark, ...]
    reason: str = ""  # a short key when the verdict is not "found"
    report: dict = field(default_factory=dict, repr=False, compare=False)  # the whole document

    @property
    def found(self):
        return self.verdict == "found"


def _watermark_text(watermark):
    if isinstance(watermark, int) and not isinstance(watermark, bool):
        if not 0 <= watermark < 1 << 32:
            raise ValueError(f"a watermark is a 32-bit number, got {watermark}")
        return format(watermark, "032b")
    if not isinstance(watermark, str) or len(watermark) != 32 or set(watermark) - {"0", "1"}:
        raise ValueError(f"a watermark is 32 characters, each 0 or 1, got {watermark!r}")
    return watermark


def embed(input, watermark, output):
    """Writes watermark (32 characters "0"/"1", or an int below 2**32) into the model at input
    and writes the result to output in the same format."""
    mark = _watermark_text(watermark)
    with call_lock:
        code = library().AddWatermarkToModel32(utf16(input), utf16(mark), utf16(output))
    if code != 0:
        raise EMwatermarkError(code, "AddWatermarkToModel32", os.fsdecode(input))


def _reading_from_report(report):
    marks = tuple(
        Mark(point=m["point"], valence=m["valence"], position=tuple(m["position"]),
             fan_points=m["fanPoints"], used=m["used"])
        for m in report["marks"])
    return Reading(verdict=report["verdict"], watermark=report["watermark"],
                   confidence=report["confidence"], marks=marks, reason=report["reason"],
                   report=report)


def extract(path):
    """Reads the watermark back from the model at path. Returns a Reading; raises
    EMwatermarkError when the model cannot be read."""
    lib = library()
    wide = utf16(path)
    size = _REPORT_BUFFER
    while True:
        buffer = ctypes.create_string_buffer(size)
        with call_lock:
            needed = lib.ExtractWatermarkReportFromModel32(wide, buffer, size)
        if needed < 0:
            raise EMwatermarkError(needed, "ExtractWatermarkReportFromModel32",
                                   os.fsdecode(path))
        if needed <= size:
            return _reading_from_report(json.loads(buffer.value.decode("utf-8")))
        size = needed


def verify(path, watermark):
    """True when the model at path carries watermark, read reliably."""
    expected = _watermark_text(watermark)
    reading = extract(path)
    return reading.found and reading.watermark == expected


class CommandError(RuntimeError):
    """The emwatermark command failed: returncode and its messages (stderr)."""

    def __init__(self, returncode, stderr, args):
        self.returncode = returncode
        self.stderr = stderr
        super().__init__(f"{' '.join(map(str, args))} exited {returncode}: {stderr.strip()}")


def _default_jobs():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def copy_path(model, watermark, out_dir):
    """Where embed_copies puts the copy for watermark: out_dir/NAME-ID.EXT for a model
    NAME.EXT, EXT being the path's last three characters (which choose the format)."""
    name = Path(os.fsdecode(model)).name
    ext = os.fsdecode(model)[-3:]
    stem = name[:-4] if len(name) > 4 and name.endswith("." + ext) else name
    return Path(os.fsdecode(out_dir)) / f"{stem}-{watermark}.{ext}"


def embed_copies(model, ids, out_dir, jobs=None, shard=None) -> List[Path]:
    """Writes one watermarked copy of model per ID into out_dir (created when missing) and
    returns their paths, in the order of ids. Each copy is the file embed(model, id, path)
    writes. The IDs are split into `jobs` shards (default: the cores this process may use),
    each made by one `emwatermark embed MODEL --ids FILE --out-dir DIR --shard K/N` process,
    which reads and cleans the model once and lists its copies in out_dir/manifest-K-of-N.csv
    and .json. With shard=(k, n) only the k-th of n consecutive slices of ids is made, by one
    process, and only its copies are returned: tasks of one batch on several machines then
    share an output folder, each with a manifest of its own. The run logs are left in a
    temporary folder and removed."""
    texts = [_watermark_text(i) for i in ids]
    if len(set(texts)) != len(texts):
        raise ValueError("the same ID is listed twice")
    if not texts:
        return []
    if shard is not None:
        k, n = shard
        if not 1 <= k <= n:
            raise ValueError("shard must be (k, n) with 1 <= k <= n")
        if jobs not in (None, 1):
            raise ValueError("a shard is made by one process: jobs must be 1")
        slices = [(k, n)]
    else:
        jobs = max(1, min(jobs or _default_jobs(), len(texts)))
        slices = [(k + 1, jobs) for k in range(jobs)]
    command = find_command()
    model_path = os.path.abspath(os.fsdecode(model))
    out = os.path.abspath(os.fsdecode(out_dir))
    os.makedirs(out, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="emwatermark-") as scratch:
        ids_file = Path(scratch) / "ids.txt"
        ids_file.write_text("\n".join(texts) + "\n", encoding="ascii")
        running = []
        for k, n in slices:
            folder = Path(scratch) / f"shard-{k}"
            folder.mkdir()
            # Each process makes its slice one copy at a time: the processes are the jobs.
            args = [command, "embed", model_path, "--ids", str(ids_file), "--out-dir", out,
                    "--shard", f"{k}/{n}", "--jobs", "1"]
            running.append((args, subprocess.Popen(
                args, cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)))
        failures = []
        for args, process in running:
            _, stderr = process.communicate()
            if process.returncode != 0:
                failures.append(CommandError(process.returncode,
                                             stderr.decode("utf-8", "replace"), args))
        if failures:
            raise failures[0]
    if shard is not None:
        with open(Path(out) / f"manifest-{shard[0]}-of-{shard[1]}.json", encoding="utf-8") as f:
            return [Path(out) / copy["file"] for copy in json.load(f)["copies"]]
    return [copy_path(model_path, t, out) for t in texts]
