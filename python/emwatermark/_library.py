"""Finding and calling libEMwatermark: UTF-16 arguments, result codes, the JSON reading."""

import ctypes
import ctypes.util
import os
import sys
import sysconfig
import threading
from pathlib import Path

# What each result code means, as the library's header documents it. Codes the table does
# not know yet still raise, named as unknown.
CODE_MEANINGS = {
    -1: "the watermark is null or not 32 characters, each 0 or 1",
    -2: "the input path is null or does not end in STL, stl, PLY, ply, OBJ or obj",
    -3: "the model could not be read, or has fewer than 5000 points after cleaning",
    -4: "no reference vertex could be selected",
    -5: "no triangle groups around a marked vertex",
    -6: "the output could not be written (bad path, missing or read-only folder, full disk, "
        "or the input file itself)",
    -7: "out of memory or an internal error; nothing was written",
    -8: "the watermark does not read back from the watermarked model; nothing was written",
}


class EMwatermarkError(Exception):
    """A call the library refused: code is its result code, meaning what the code says."""

    def __init__(self, code, function, path=None):
        self.code = code
        self.meaning = CODE_MEANINGS.get(code, "unknown result code")
        self.function = function
        self.path = path
        where = f" ({path})" if path is not None else ""
        super().__init__(f"{function} returned {code}: {self.meaning}{where}")


def _library_names():
    if sys.platform == "win32":
        return ["EMwatermark.dll"]
    if sys.platform == "darwin":
        return ["libEMwatermark.0.dylib", "libEMwatermark.dylib"]
    return ["libEMwatermark.so.0", "libEMwatermark.so"]


def _prefix_library_dirs():
    prefixes = []
    for prefix in (sys.prefix, sys.base_prefix, "/usr/local", "/usr"):
        if prefix not in prefixes:
            prefixes.append(prefix)
    multiarch = sysconfig.get_config_var("MULTIARCH")
    subdirs = ["bin"] if sys.platform == "win32" else ["lib", "lib64"]
    if multiarch:
        subdirs.append(f"lib/{multiarch}")
    return [Path(p) / s for p in prefixes for s in subdirs]


def _build_tree_dirs():
    # A source checkout: python/emwatermark/ sits two levels below the build folder's parent.
    root = Path(__file__).resolve().parent.parent.parent
    return [root / "build"]


def find_library():
    """The path of the shared library: $EMWATERMARK_LIBRARY, an installed prefix, or the
    build tree of a source checkout. Raises FileNotFoundError naming where it looked."""
    configured = os.environ.get("EMWATERMARK_LIBRARY")
    if configured:
        if not Path(configured).is_file():
            raise FileNotFoundError(f"EMWATERMARK_LIBRARY names no file: {configured}")
        return str(Path(configured).resolve())
    places = _prefix_library_dirs()
    for folder in places:
        for name in _library_names():
            if (folder / name).is_file():
                return str(folder / name)
    found = ctypes.util.find_library("EMwatermark")
    if found:
        return found
    build_dirs = _build_tree_dirs()
    for folder in build_dirs:
        for name in _library_names():
            if (folder / name).is_file():
                return str(folder / name)
    searched = ", ".join(str(p) for p in places + build_dirs)
    raise FileNotFoundError(
        f"libEMwatermark not found (set EMWATERMARK_LIBRARY; searched {searched})")


def find_command():
    """The emwatermark command: $EMWATERMARK_COMMAND, beside the library (bin/ of its prefix,
    or the build folder), or on PATH."""
    configured = os.environ.get("EMWATERMARK_COMMAND")
    if configured:
        return configured
    exe = "emwatermark.exe" if sys.platform == "win32" else "emwatermark"
    try:
        library = Path(find_library())
        for folder in (library.parent, library.parent.parent / "bin"):
            if (folder / exe).is_file():
                return str(folder / exe)
    except FileNotFoundError:
        pass
    import shutil

    found = shutil.which("emwatermark")
    if found:
        return found
    raise FileNotFoundError("the emwatermark command was not found (set EMWATERMARK_COMMAND)")


def utf16(text):
    """A NUL-terminated UTF-16 buffer for an EMchar16 argument: ctypes' c_wchar is 4 bytes
    wide on Linux, the library's strings are 2. Lone surrogates (from undecodable file names)
    are passed on; the library refuses what it cannot convert."""
    data = os.fsdecode(text).encode("utf-16-le", "surrogatepass") + b"\0\0"
    return (ctypes.c_uint16 * (len(data) // 2)).from_buffer_copy(data)


_loaded = None
_load_lock = threading.Lock()
# The library writes its run logs into the working folder: one call at a time per process.
call_lock = threading.Lock()


def library():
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
            _loaded = lib
        return _loaded
