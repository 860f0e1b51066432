"""Watermarks as the library takes them, and the format a path names."""

from typing import Optional, Union

# 32 characters "0"/"1", or an int below 2**32 (its bits, most significant first).
Watermark = Union[str, int]


def watermark_text(watermark: Watermark) -> str:
    """The 32 characters for watermark; ValueError for anything else."""
    if isinstance(watermark, int) and not isinstance(watermark, bool):
        if not 0 <= watermark < 1 << 32:
            raise ValueError(f"a watermark is a 32-bit number, got {watermark}")
        return format(watermark, "032b")
    if not isinstance(watermark, str) or len(watermark) != 32 or set(watermark) - {"0", "1"}:
        raise ValueError(f"a watermark is 32 characters, each 0 or 1, got {watermark!r}")
    return watermark


def model_format(path: str) -> Optional[str]:
    """"STL", "PLY" or "OBJ" for a path whose last three characters name one in upper or lower
    case, as the library chooses the format; None for any other."""
    ending = path[-3:]
    for name in ("STL", "PLY", "OBJ"):
        if ending in (name, name.lower()):
            return name
    return None
