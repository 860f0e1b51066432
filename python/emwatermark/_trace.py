"""Tracing a leaked copy to its recipient. The library has no trace export: trace() runs the
emwatermark command (`emwatermark trace SUSPECT --original MODEL --ids FILE --json`) and reads
the document it prints."""

import json
import os
import subprocess
import tempfile
from dataclasses import dataclass, field
from pathlib import Path
from typing import Any, Dict, Mapping, Optional, Sequence, Tuple, Union

from ._copies import CommandError, _id_lines
from ._errors import EMwatermarkError, EMwatermarkFileNotFoundError, EMwatermarkValueError
from ._library import PathArg, find_command
from ._watermark import Watermark, watermark_text


@dataclass(frozen=True)
class Candidate:
    """An issued ID weighed against the suspect's votes."""
    watermark: str
    label: str
    false_accusation_probability: Optional[float]  # the chance an innocent one scores as well
    votes: int
    agreeing: int
    agreement: Optional[float]
    other_codeword_chance: Optional[float]
    unrelated_order_chance: Optional[float]
    weakest_groups: Tuple[int, ...]
    contradicting_groups: Tuple[int, ...]
    uncertain_groups: Tuple[int, ...]


@dataclass(frozen=True)
class Accused:
    """An issued ID the trace names: its false-accusation probability is below the threshold.
    layer is "corner-order" or "geometric", the layer that named it."""
    watermark: str
    label: str
    false_accusation_probability: float
    layer: str
    corner_order_probability: Optional[float]
    geometric_probability: Optional[float]


@dataclass(frozen=True)
class Trace:
    """What trace() found: identified when the best candidate's false-accusation probability is
    below threshold; best is that candidate either way, runners_up the next ones."""
    suspect: str
    original: str
    identified: bool
    best: Candidate
    threshold: float
    natural_order: bool  # the suspect reads as a regular mesh's own corner order
    matched_triangles: int
    layout_triangles: int
    runners_up: Tuple[Candidate, ...]
    # Every ID named (several when recipients colluded), each with the layer that named it.
    accused: Tuple[Accused, ...] = ()
    report: Dict[str, Any] = field(default_factory=dict, repr=False, compare=False)

    @property
    def watermark(self) -> str:
        return self.best.watermark

    @property
    def label(self) -> str:
        return self.best.label


def _candidate(d: Mapping[str, Any]) -> Candidate:
    return Candidate(
        watermark=d["watermark"], label=d["label"],
        false_accusation_probability=d["falseAccusationProbability"], votes=d["votes"],
        agreeing=d["agreeing"], agreement=d["agreement"],
        other_codeword_chance=d["otherCodewordChance"],
        unrelated_order_chance=d["unrelatedOrderChance"],
        weakest_groups=tuple(d["weakestGroups"]),
        contradicting_groups=tuple(d["contradictingGroups"]),
        uncertain_groups=tuple(d["uncertainGroups"]))


IdSource = Union[PathArg, Sequence[Watermark], Mapping[str, str]]


def _refusal(error: str, suspect: str, original: str) -> EMwatermarkError:
    path = original if "original" in error.split(":")[0] else suspect
    return EMwatermarkValueError(None, "trace", path, error)


def trace(suspect: PathArg, original: PathArg, ids: IdSource, *,
          threshold: Optional[float] = None, key: Optional[PathArg] = None) -> Trace:
    """Names the recipient whose copy suspect is: original is the unmarked model the copies were
    made from, ids the issued IDs (a list of them; a mapping of ID to label; or the path of an
    ID list or of the manifest embed_copies writes). Raises EMwatermarkError (a
    FileNotFoundError for a missing model, a ValueError for one that cannot be traced) and
    CommandError for the command's other failures.

    key is the fingerprint key the copies were made with (the command's --key): the keyed
    geometric layer is read as well, which names the recipient even when the corner orders
    are gone; the report's "layers" holds each layer's figures. A wrong key's patterns name
    nobody."""
    suspect_path, original_path = os.fsdecode(suspect), os.fsdecode(original)
    if threshold is not None and not 0.0 < threshold <= 1.0:
        raise ValueError(f"threshold is a probability in (0, 1], got {threshold}")
    key_path = os.path.abspath(os.fsdecode(key)) if key is not None else None
    for path in (suspect_path, original_path) + ((key_path,) if key_path else ()):
        if not os.path.exists(path):
            raise EMwatermarkFileNotFoundError(None, "trace", path, "no such file")
    with tempfile.TemporaryDirectory(prefix="emwatermark-") as scratch:
        if isinstance(ids, (str, bytes, os.PathLike)):
            ids_path = os.fsdecode(ids)
        else:
            if isinstance(ids, Mapping):
                texts = [watermark_text(i) for i in ids]
                labels = [ids[i] for i in ids]
            else:
                texts, labels = [watermark_text(i) for i in ids], []
            if not texts:
                raise ValueError("no ID to trace against")
            ids_path = str(Path(scratch) / "ids.txt")
            Path(ids_path).write_text(_id_lines(texts, labels or None), encoding="utf-8")
        args = [find_command(), "trace", suspect_path, "--original", original_path,
                "--ids", ids_path, "--json"]
        if threshold is not None:
            args += ["--threshold", repr(float(threshold))]
        if key_path is not None:
            args += ["--key", key_path]
        ran = subprocess.run(args, cwd=scratch, capture_output=True)
    stderr = ran.stderr.decode("utf-8", "replace")
    try:
        document = json.loads(ran.stdout.decode("utf-8"))
    except ValueError:
        raise CommandError(ran.returncode, stderr, args) from None
    if not isinstance(document, dict):
        raise CommandError(ran.returncode, stderr, args)
    if document.get("verdict") == "error":
        raise _refusal(str(document.get("error", stderr.strip())), suspect_path, original_path)
    if ran.returncode not in (0, 1):
        raise CommandError(ran.returncode, stderr, args)
    return Trace(
        suspect=document["suspect"], original=document["original"],
        identified=document["verdict"] == "identified", best=_candidate(document),
        threshold=document["threshold"], natural_order=document["naturalOrder"],
        matched_triangles=document["matchedTriangles"],
        layout_triangles=document["layoutTriangles"],
        runners_up=tuple(_candidate(c) for c in document["runnersUp"]),
        accused=tuple(Accused(
            watermark=a["watermark"], label=a["label"],
            false_accusation_probability=a["falseAccusationProbability"], layer=a["layer"],
            corner_order_probability=a.get("cornerOrderProbability"),
            geometric_probability=a.get("geometricProbability"))
            for a in document.get("accused", [])),
        report=document)
