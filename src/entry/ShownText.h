// Text from a file or a command line as a message shows it: no byte of it may reach a terminal
// as a control (an escape sequence can move the cursor, rewrite what was shown, or worse).
#ifndef EMWATERMARK_SHOWNTEXT_H
#define EMWATERMARK_SHOWNTEXT_H

#include <cstddef>
#include <string>
#include <string_view>

namespace emw
{

// How long a shown piece of input may be before it is cut ("…" and the count of bytes left).
constexpr size_t kShownTextLongest = 120;

// text with every control character escaped as \xHH: C0, DEL, and in UTF-8 also C1 (U+0080 to
// U+009F, each of its two bytes escaped) and every byte that is not part of a valid sequence.
// utf8 false: text in a system code page, where only C0 and DEL (bytes no multi-byte character
// uses) are escaped. Cut after longest bytes of the input (0: never), at a character's start.
std::string ShownText(std::string_view text, bool utf8 = true, size_t longest = kShownTextLongest);

} // namespace emw

#endif
