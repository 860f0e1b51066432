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

// Whether text holds a surrogate without its pair, which no file name on any disk can hold:
// the conversions above would make it U+FFFD and so name another file.
bool HasLoneSurrogate(std::u16string_view text);
// The same for a NUL-terminated string; false for a null pointer.
bool HasLoneSurrogate(const EMchar16* text);

// Our own converter, used on every platform but Windows (and compared with the system one
// in the Windows test). Unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

// The reverse direction, for the command line: invalid UTF-8 bytes become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);

// VTK opens files through its system tools, which take names as UTF-8 on every system, while
// an input path is narrowed to the system code page: these convert between the two (both are
// the identity where the system code page is UTF-8). Characters without a counterpart become
// what the system converter makes of them; nothing is returned when it fails.
std::optional<std::string> Utf8FromSystemNarrow(const std::string& text);
std::optional<std::string> SystemNarrowFromUtf8(const std::string& text);

// The interface's strings are wchar_t on Windows (16 bits there) and char16_t elsewhere.
inline const EMchar16* AsEMchar16(const std::u16string& text)
{
  return reinterpret_cast<const EMchar16*>(text.c_str());
}

} // namespace emw

#endif
