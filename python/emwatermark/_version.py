# The package's version; the library's header (EMWATERMARK_VERSION_STRING) is the source, and a
# test holds the two together. pyproject.toml reads it from here.
__version__ = "0.1.0"
