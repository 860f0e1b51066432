"""EMwatermark from Python: embed a 32-bit watermark into STL, PLY and OBJ models, read it
back, verify it, make many fingerprinted copies at once, and trace a leaked copy to its
recipient.

Every function takes paths as str, bytes or os.PathLike. The library is found by
find_library() (EMWATERMARK_LIBRARY, beside the package, a source checkout's build/, the
package's and the system's prefixes, the loader's cache); trace() and embed_copies() run the
emwatermark command found beside it (or EMWATERMARK_COMMAND, or on PATH). Every refusal raises
an EMwatermarkError that is also the built-in error that fits: FileNotFoundError for a missing
model, PermissionError, ValueError for a model or argument that will not do, OSError.
"""

import ctypes
import errno
import json
import os
import subprocess
from dataclasses import dataclass, field
from typing import Any, Callable, Dict, List, Optional, Tuple

from ._copies import MAX_STRENGTH, CommandError, copy_path, embed_copies, merge_manifests
from ._errors import (CODE_MEANINGS, AlreadyMarkedError, EmbedRefusedError, EMwatermarkError,
                      EMwatermarkFileNotFoundError, EMwatermarkOSError,
                      EMwatermarkPermissionError, EMwatermarkValueError, FormatMismatchError,
                      ZeroWatermarkError, error_for_code)
from ._library import (MessageCallback, Options, PathArg, call_lock, find_command,
                       find_library, has_options_export, library, utf16)
from ._trace import Accused, Candidate, Trace, trace
from ._version import __version__
from ._watermark import Watermark, model_format, watermark_text

__all__ = [
    "embed", "check_embed", "extract", "verify", "trace", "embed_copies", "merge_manifests",
    "copy_path", "new_key", "MAX_STRENGTH",
    "Reading", "Mark", "Trace", "Candidate", "Accused", "Watermark", "PathArg",
    "EMwatermarkError", "EMwatermarkFileNotFoundError", "EMwatermarkPermissionError",
    "EMwatermarkValueError", "EMwatermarkOSError", "EmbedRefusedError", "FormatMismatchError",
    "AlreadyMarkedError", "ZeroWatermarkError", "CommandError", "CODE_MEANINGS",
    "find_library", "find_command", "__version__",
]

# A reading is rarely over 2 KiB beyond its path; a larger one is asked for again.
_REPORT_BUFFER = 16384

# on_message(text, stream, code): stream 1 is what the command prints on standard output, 2
# standard error; code is the call's result code on the summary line, else 0.
MessageHandler = Callable[[str, int, int], None]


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
    report: Dict[str, Any] = field(default_factory=dict, repr=False, compare=False)

    @property
    def found(self) -> bool:
        return self.verdict == "found"


def _reading_from_report(report: Dict[str, Any]) -> Reading:
    marks = tuple(
        Mark(point=m["point"], valence=m["valence"],
             position=(float(m["position"][0]), float(m["position"][1]),
                       float(m["position"][2])),
             fan_points=m["fanPoints"], used=m["used"])
        for m in report["marks"])
    return Reading(verdict=report["verdict"], watermark=report["watermark"],
                   confidence=report["confidence"], marks=marks, reason=report["reason"],
                   report=report)


def extract(path: PathArg) -> Reading:
    """Reads the watermark back from the model at path. Raises EMwatermarkError (a
    FileNotFoundError for a missing file, a ValueError for one that is no model) when the model
    cannot be read."""
    lib = library()
    wide = utf16(path)
    size = _REPORT_BUFFER
    while True:
        buffer = ctypes.create_string_buffer(size)
        with call_lock:
            needed = lib.ExtractWatermarkReportFromModel32(wide, buffer, size)
        if needed < 0:
            raise error_for_code(needed, "ExtractWatermarkReportFromModel32",
                                 os.fsdecode(path))
        if needed <= size:
            return _reading_from_report(json.loads(buffer.value.decode("utf-8")))
        size = needed


def verify(path: PathArg, watermark: Watermark) -> bool:
    """True when the model at path carries watermark, read reliably."""
    expected = watermark_text(watermark)
    reading = extract(path)
    return reading.found and reading.watermark == expected


def _suggested_name(input_path: str, output_path: str) -> str:
    ending = input_path[-3:]
    stem, dot, _ = output_path.rpartition(".")
    if dot and os.sep not in output_path[len(stem):] and "/" not in output_path[len(stem):]:
        return f"{stem}.{ending}"
    return f"{output_path}.{ending}"


def check_embed(input_path: str, watermark: str, output_path: str) -> None:
    """The command's guards, in its order: raises ZeroWatermarkError, FormatMismatchError or
    AlreadyMarkedError. A model that cannot be read passes: the embed itself says why."""
    if watermark == "0" * 32:
        raise ZeroWatermarkError(
            None, "embed", None,
            "the all-zero watermark cannot be read back as found (extract reports it as "
            "damaged): choose another ID, or pass force=True to embed anyway")
    model = model_format(input_path)
    if model is not None and model_format(output_path) != model:
        said = model_format(output_path) or "no model format"
        raise FormatMismatchError(
            None, "embed", output_path,
            f"{output_path} would hold {model} data under a name that says {said}, so it "
            f"could not be opened as what it claims to be: name it "
            f"{_suggested_name(input_path, output_path)}, or pass force=True to embed anyway")
    if not os.path.isfile(input_path):
        return  # the embed's own -3, without a reading's messages first
    try:
        reading = extract(input_path)
    except EMwatermarkError:
        return
    if reading.verdict == "not found":
        return
    what = (f"already carries the watermark {reading.watermark}" if reading.found
            else "already bears the marks of a watermark that cannot be read (damaged marks)")
    raise AlreadyMarkedError(
        None, "embed", input_path,
        f"{input_path} {what}: a copy made from it is made from that recipient's file, not "
        "from the original, so embed into the unmarked original, or pass force=True to embed "
        "anyway")


def embed(input: PathArg, watermark: Watermark, output: PathArg, *, force: bool = False,
          quiet: bool = True, log_dir: Optional[PathArg] = None, stl_binary: bool = False,
          on_message: Optional[MessageHandler] = None, key: Optional[PathArg] = None,
          strength: Optional[float] = None) -> None:
    """Writes watermark (32 characters "0"/"1", or an int below 2**32) into the model at input
    and writes the result to output, in the model's format.

    As the command does, it refuses (EmbedRefusedError, a ValueError) the all-zero watermark,
    an output whose name says another format than the model's, and a model that already
    carries a watermark; force=True embeds anyway. quiet (the default) keeps the library's
    console lines back; on_message receives them instead. log_dir names the folder for the
    three run logs (EMwatermark.txt, emNormal.txt, empts.txt); by default none is written:
    empts.txt tells where the marks are, so it never belongs beside a copy. stl_binary writes
    an STL model as binary STL.

    key names a fingerprint key file (new_key() makes one): the copy's points then also move
    by the recipient's keyed pattern, strength being its peak displacement as a fraction of the
    bounding box's diagonal (None: the command's default, 0.0003; at most 0.01); the copy is
    the file `emwatermark embed INPUT ID OUTPUT --key KEY [--strength S]` writes. A key file
    that is missing raises FileNotFoundError, one that may not be read PermissionError, one
    that is no key file (32 bytes) ValueError, each naming the key's path, never its bytes."""
    mark = watermark_text(watermark)
    input_path, output_path = os.fsdecode(input), os.fsdecode(output)
    key_path = os.fsdecode(key) if key is not None else None
    strength_value = _checked_strength(strength, key_path)
    if stl_binary and model_format(input_path) != "STL":
        raise EMwatermarkValueError(None, "embed", input_path,
                                    "stl_binary applies to STL models only")
    if not force:
        check_embed(input_path, mark, output_path)
    lib = library()
    if not has_options_export():
        if log_dir is not None or stl_binary or on_message is not None or key_path is not None:
            raise EMwatermarkError(None, "embed", find_library(),
                                   "this library has no AddWatermarkToModelWithOptions32: "
                                   "log_dir, stl_binary, on_message and key need a newer one")
        with call_lock:
            code = lib.AddWatermarkToModel32(utf16(input_path), utf16(mark), utf16(output_path))
    else:
        options = Options()
        options.size = ctypes.sizeof(Options)
        folder = utf16(log_dir) if log_dir is not None else None
        if folder is not None:
            options.logFolder = ctypes.cast(folder, ctypes.POINTER(ctypes.c_uint16))
        options.stlBinary = 1 if stl_binary else 0
        key16 = utf16(key_path) if key_path is not None else None
        if key16 is not None:
            options.keyPath = ctypes.cast(key16, ctypes.POINTER(ctypes.c_uint16))
        options.strength = strength_value
        # A refused key's reason is the library's error line: kept even when quiet.
        errors: List[str] = []
        handler = on_message
        options.quiet = 1 if quiet and handler is None and key16 is None else 0
        callback = None
        if handler is not None or key16 is not None:

            def forward(_context: Optional[int], text: Optional[bytes], stream: int,
                        code: int) -> None:
                try:
                    line = (text or b"").decode("utf-8", "replace")
                    if stream == 2:
                        errors.append(line)
                    if handler is not None:
                        handler(line, stream, code)
                except Exception:  # an exception cannot cross the C boundary
                    pass
            callback = MessageCallback(forward)
            options.message = callback
        # Calls without logs may run side by side; calls logging into a folder take turns, as
        # two of them might name the same one.
        def run() -> int:
            return int(lib.AddWatermarkToModelWithOptions32(
                utf16(input_path), utf16(mark), utf16(output_path), ctypes.byref(options)))
        if folder is not None:
            with call_lock:
                code = run()
        else:
            code = run()
        del callback  # kept alive until the call returned
        if code == -1 and key_path is not None:
            raise _key_error(key_path, errors[-1] if errors else None)
    if code != 0:
        raise error_for_code(code, "AddWatermarkToModel32", input_path, output_path)


def _checked_strength(strength: Optional[float], key_path: Optional[str]) -> float:
    """The options' strength (0.0: the default), or ValueError as the command would refuse."""
    if strength is None:
        return 0.0
    if key_path is None:
        raise EMwatermarkValueError(None, "embed", None,
                                    "strength applies to the geometric layer: give key=KEYFILE")
    if isinstance(strength, bool) or not isinstance(strength, (int, float)) or \
            not 0.0 < float(strength) <= MAX_STRENGTH:
        raise EMwatermarkValueError(
            None, "embed", None,
            f"strength is the peak displacement as a fraction of the bounding box's diagonal, "
            f"above 0 and at most {MAX_STRENGTH}, not {strength!r}")
    return float(strength)


def _key_error(key_path: str, said: Optional[str]) -> EMwatermarkError:
    """The library refused the key file (-1): the error that fits, naming the key's path."""
    meaning = f"the fingerprint key {key_path} cannot be read" + (
        f" ({said})" if said else "")
    if not os.path.lexists(key_path):
        return EMwatermarkFileNotFoundError(-1, "AddWatermarkToModelWithOptions32", key_path,
                                            meaning)
    if os.path.isfile(key_path) and not os.access(key_path, os.R_OK):
        return EMwatermarkPermissionError(-1, "AddWatermarkToModelWithOptions32", key_path,
                                          meaning)
    return EMwatermarkValueError(-1, "AddWatermarkToModelWithOptions32", key_path, meaning)


def new_key(path: PathArg) -> str:
    """Writes a new fingerprint key to path through `emwatermark key new`: 32 random bytes from
    the system's generator, readable by its owner only. Refuses to replace a file
    (FileExistsError). Returns the key's identifier, 16 hex characters that name it and say
    nothing of it (safe to record)."""
    key_path = os.fsdecode(path)
    if os.path.lexists(key_path):
        raise FileExistsError(errno.EEXIST, "a file is there already", key_path)
    args = [find_command(), "key", "new", key_path]
    ran = subprocess.run(args, capture_output=True)
    if ran.returncode != 0:
        raise CommandError(ran.returncode, ran.stderr.decode("utf-8", "replace"), args)
    said = ran.stdout.decode("utf-8", "replace")
    marker = "(identifier "
    start = said.find(marker)
    return said[start + len(marker):start + len(marker) + 16] if start >= 0 else ""
