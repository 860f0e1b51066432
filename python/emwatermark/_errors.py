"""The exceptions: every refusal is an EMwatermarkError, and also the built-in error a Python
user would catch for it (FileNotFoundError, PermissionError, ValueError, OSError)."""

import errno
from typing import Dict, Optional

# What each result code means, as the library's header documents it. Codes the table does
# not know yet still raise, named as unknown.
CODE_MEANINGS: Dict[int, str] = {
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
    """A call refused: code is the library's result code (None for a refusal of the package's
    own, such as embed's guards), meaning what it says, path the file concerned (the output for
    a -6, else the input)."""

    code: Optional[int]
    meaning: str
    function: str
    path: Optional[str]

    def __init__(self, code: Optional[int], function: str, path: Optional[str] = None,
                 meaning: Optional[str] = None) -> None:
        self.code = code
        if meaning is None:
            meaning = CODE_MEANINGS.get(code, "unknown result code") if code is not None else ""
        self.meaning = meaning
        self.function = function
        self.path = path
        where = f" ({path})" if path is not None else ""
        returned = f"returned {code}: " if code is not None else "refused: "
        super().__init__(f"{function} {returned}{meaning}{where}")

    def __str__(self) -> str:
        # OSError's own str() would show only errno and filename.
        return str(self.args[0]) if self.args else ""


class _OSErrorMixin(EMwatermarkError, OSError):
    _errno = 0

    def __init__(self, code: Optional[int], function: str, path: Optional[str] = None,
                 meaning: Optional[str] = None) -> None:
        EMwatermarkError.__init__(self, code, function, path, meaning)
        if self._errno:
            self.errno = self._errno
        self.strerror = self.meaning
        self.filename = path


class EMwatermarkFileNotFoundError(_OSErrorMixin, FileNotFoundError):
    """The model does not exist (-3), or the output's folder does not (-6)."""
    _errno = errno.ENOENT


class EMwatermarkPermissionError(_OSErrorMixin, PermissionError):
    """The model may not be read (-3), or the output may not be written (-6)."""
    _errno = errno.EACCES


class EMwatermarkOSError(_OSErrorMixin):
    """The output could not be written for another reason (-6): a full disk, or the output
    being the input itself."""


class EMwatermarkValueError(EMwatermarkError, ValueError):
    """The model or the arguments will not do: a path the library does not take (-2), a model
    that is not a readable mesh of at least 5000 points (-3), one it cannot mark (-4, -5, -8)."""


class EmbedRefusedError(EMwatermarkValueError):
    """One of embed's guards (code None); force=True embeds anyway."""


class FormatMismatchError(EmbedRefusedError):
    """The output's name says another format than the model's, which is the one written."""


class AlreadyMarkedError(EmbedRefusedError):
    """The model already carries a watermark (or the marks of a damaged one): a copy of it
    would be made from a recipient's file, not from the original."""


class ZeroWatermarkError(EmbedRefusedError):
    """The all-zero watermark, which reads back as damaged, never as found."""


def _is_missing(path: str) -> bool:
    import os

    return not os.path.lexists(path)


def error_for_code(code: int, function: str, input_path: str,
                   output_path: Optional[str] = None) -> EMwatermarkError:
    """The exception for a result code, of the class that fits and naming the right path."""
    import os

    if code == -6 and output_path is not None:
        folder = os.path.dirname(os.path.abspath(output_path))
        if not os.path.isdir(folder):
            return EMwatermarkFileNotFoundError(code, function, output_path)
        same = os.path.exists(output_path) and os.path.exists(input_path) and \
            os.path.samefile(input_path, output_path)
        if not same and (not os.access(folder, os.W_OK) or
                         (os.path.exists(output_path) and not os.access(output_path, os.W_OK))):
            return EMwatermarkPermissionError(code, function, output_path)
        return EMwatermarkOSError(code, function, output_path)
    if code == -3:
        if _is_missing(input_path):
            return EMwatermarkFileNotFoundError(code, function, input_path)
        if os.path.isfile(input_path) and not os.access(input_path, os.R_OK):
            return EMwatermarkPermissionError(code, function, input_path)
        return EMwatermarkValueError(code, function, input_path)
    if code in (-1, -2, -4, -5, -8):
        return EMwatermarkValueError(code, function, input_path)
    return EMwatermarkError(code, function, input_path)
