"""Finding and loading libEMwatermark and the emwatermark command; UTF-16 arguments."""

import ctypes
import ctypes.util
import os
import shutil
import sys
import sysconfig
import threading
from pathlib import Path
from typing import List, Optional, Union

from ._errors import EMwatermarkError

# What every function takes for a path.
PathArg = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]"]


def _library_names() -> List[str]:
    if sys.platform == "win32":
        return ["EMwatermark.dll", "libEMwatermark.dll"]
    if sys.platform == "darwin":
        return ["libEMwatermark.0.dylib", "libEMwatermark.dylib"]
    return ["libEMwatermark.so.0", "libEMwatermark.so"]


def _package_dir() -> Path:
    return Path(__file__).resolve().parent


def _lib_subdirs() -> List[str]:
    if sys.platform == "win32":
        return ["bin", "lib"]
    subdirs = ["lib", "lib64"]
    multiarch = sysconfig.get_config_var("MULTIARCH")
    if multiarch:
        subdirs.append(f"lib/{multiarch}")
    return subdirs


def _package_prefix() -> Optional[Path]:
    """The prefix the package is installed under: PREFIX for PREFIX/lib/python3.X/site-packages
    (or Debian's PREFIX/lib/python3/dist-packages), else None."""
    for folder in _package_dir().parents:
        if folder.name in ("site-packages", "dist-packages"):
            python = folder.parent
            if python.name.lower().startswith("python") and python.parent.name in ("lib", "lib64"):
                return python.parent.parent
            if python.name.lower() == "lib":  # Windows: PREFIX\Lib\site-packages
                return python.parent
    return None


def _build_tree_dirs() -> List[Path]:
    """A source checkout's build folder, when the package is imported from the checkout."""
    root = _package_dir().parent.parent
    if not (root / "include" / "EMwatermark.h").is_file():
        return []
    return [root / "build"]


def _prefix_library_dirs() -> List[Path]:
    """The library folders of the package's own prefix, of the interpreter's and of the usual
    system prefixes, in that order."""
    prefixes: List[Path] = []
    own = _package_prefix()
    for prefix in ([own] if own else []) + [Path(sys.prefix), Path(sys.base_prefix),
                                             Path("/usr/local"), Path("/usr")]:
        if prefix not in prefixes:
            prefixes.append(prefix)
    return [prefix / sub for prefix in prefixes for sub in _lib_subdirs()]


def find_library() -> str:
    """The shared library's path: $EMWATERMARK_LIBRARY; else beside the package; else a source
    checkout's build/; else the lib folders of the package's prefix, the interpreter's and the
    system's; else what the dynamic loader's cache knows (ctypes.util.find_library, which asks
    ldconfig). No LD_LIBRARY_PATH is needed. Raises FileNotFoundError naming where it looked."""
    configured = os.environ.get("EMWATERMARK_LIBRARY")
    if configured:
        if not Path(configured).is_file():
            raise FileNotFoundError(f"EMWATERMARK_LIBRARY names no file: {configured}")
        return str(Path(configured).resolve())
    places = [_package_dir()] + _build_tree_dirs() + _prefix_library_dirs()
    for folder in places:
        for name in _library_names():
            if (folder / name).is_file():
                return str(folder / name)
    found = ctypes.util.find_library("EMwatermark")
    if found:
        return found
    searched = ", ".join(str(p) for p in places)
    raise FileNotFoundError(
        f"libEMwatermark not found (set EMWATERMARK_LIBRARY; searched {searched} and the "
        "dynamic loader's cache)")


def _library_dir() -> Optional[Path]:
    try:
        found = Path(find_library())
    except FileNotFoundError:
        return None
    if found.is_absolute():
        return found.parent
    # A name from the loader's cache: the folder it resolves to.
    for folder in _prefix_library_dirs():
        if (folder / found.name).exists():
            return folder
    return None


def find_command() -> str:
    """The emwatermark command: $EMWATERMARK_COMMAND; else beside the library (its folder, or
    bin/ of its prefix); else on PATH. Raises FileNotFoundError."""
    configured = os.environ.get("EMWATERMARK_COMMAND")
    if configured:
        return configured
    exe = "emwatermark.exe" if sys.platform == "win32" else "emwatermark"
    folder = _library_dir()
    if folder is not None:
        # A build folder holds both; a prefix has lib/ (or lib/<multiarch>/) beside bin/.
        for candidate in (folder, folder.parent / "bin", folder.parent.parent / "bin"):
            if (candidate / exe).is_file():
                return str(candidate / exe)
    found = shutil.which("emwatermark")
    if found:
        return found
    raise FileNotFoundError("the emwatermark command was not found (set EMWATERMARK_COMMAND, "
                            "or put it on PATH)")


def utf16(text: PathArg) -> "ctypes.Array[ctypes.c_uint16]":
    """A NUL-terminated UTF-16 buffer for an EMchar16 argument: ctypes' c_wchar is 4 bytes
    wide on Linux, the library's strings are 2. Lone surrogates (from undecodable file names)
    are passed on; the library refuses what it cannot convert."""
    data = os.fsdecode(text).encode("utf-16-le", "surrogatepass") + b"\0\0"
    return (ctypes.c_uint16 * (len(data) // 2)).from_buffer_copy(data)


# void (*message)(void* context, const char* utf8Text, int stream, int code)
MessageCallback = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int,
                                   ctypes.c_int)


class Options(ctypes.Structure):
    """EMwatermarkOptions: its own size first, so that the library knows which fields a caller
    fills."""
    _fields_ = [
        ("size", ctypes.c_size_t),
        ("logFolder", ctypes.POINTER(ctypes.c_uint16)),
        ("quiet", ctypes.c_int),
        ("stlBinary", ctypes.c_int),
        ("message", MessageCallback),
        ("messageContext", ctypes.c_void_p),
        ("keyPath", ctypes.POINTER(ctypes.c_uint16)),
        ("strength", ctypes.c_double),
    ]


_loaded: Optional[ctypes.CDLL] = None
_load_lock = threading.Lock()
# Without a log folder of its own, a call writes its run logs into the working folder: one
# call at a time per process.
call_lock = threading.Lock()


def library() -> ctypes.CDLL:
    """The loaded library, its exports typed."""
    global _loaded
    with _load_lock:
        if _loaded is None:
            lib = ctypes.CDLL(find_library())
            char16_p = ctypes.POINTER(ctypes.c_uint16)
            lib.AddWatermarkToModel32.argtypes = [char16_p, char16_p, char16_p]
            lib.AddWatermarkToModel32.restype = ctypes.c_int
            lib.ExtractWatermarkFromModel32.argtypes = [char16_p, ctypes.c_char_p]
            lib.ExtractWatermarkFromModel32.restype = ctypes.c_int
            lib.ExtractWatermarkReportFromModel32.argtypes = [
                char16_p, ctypes.c_char_p, ctypes.c_int]
            lib.ExtractWatermarkReportFromModel32.restype = ctypes.c_int
            if hasattr(lib, "AddWatermarkToModelWithOptions32"):
                lib.AddWatermarkToModelWithOptions32.argtypes = [
                    char16_p, char16_p, char16_p, ctypes.POINTER(Options)]
                lib.AddWatermarkToModelWithOptions32.restype = ctypes.c_int
            _loaded = lib
        return _loaded


def has_options_export() -> bool:
    return hasattr(library(), "AddWatermarkToModelWithOptions32")


__all__ = ["EMwatermarkError", "find_library", "find_command", "utf16", "library", "Options",
           "MessageCallback", "call_lock", "has_options_export"]
