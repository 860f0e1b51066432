// UTF-16 to narrow strings for the library and UTF-8 to UTF-16 for the command.
// On Windows the system converter does the work; elsewhere our own UTF-16 to UTF-8 converter
// does, because the narrow system encoding of a POSIX host is UTF-8.
#ifndef EMWATERMARK_TEXTENCODING_H
#define EMWATERMARK_TEXTENCODING_H

#include "EMwatermark.h"

#include <optional>
#include <string>
#include <string_view>

namespace emw
{

enum class NarrowEncoding
{
  SystemAnsi, // the system's narrow code page (CP_ACP on Windows, UTF-8 elsewhere)
  Utf8
};

// Converts a NUL-terminated UTF-16 string. Returns nothing for a null pointer or when the
// platform converter fails. Unpaired surrogates become U+FFFD, as on Windows with flags 0.
std::optional<std::string> NarrowFromUtf16(const EMchar16* text, NarrowEncoding encoding);

// Our own converter, used on every platform but Windows (and compared with the system one
// in the Windows test). Unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

// The reverse direction, for the command line: invalid UTF-8 bytes become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

} // namespace emw

#endif
