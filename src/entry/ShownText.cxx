/*
 * Builds the shown text in one pass from left to right, each turn copying a whole character or
 * escaping a single byte. For UTF-8, bytes from 0x80 up go through SequenceLength, whose 0 sends
 * the byte to AppendEscaped.
 */
#include "entry/ShownText.h"

#include <cstdio>

namespace emw
{
namespace
{

void AppendEscaped(std::string& out, unsigned char byte)
{
  // Backslash, x, two hex digits and the terminating null.
  char escaped[5];
  std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
  out += escaped;
}

// The length of the valid UTF-8 sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i)
{
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  unsigned int code = 0;
  if (lead >= 0xC2 && lead <= 0xDF)
  {
    length = 2;
    code = lead & 0x1F;
  }
  else if (lead >= 0xE0 && lead <= 0xEF)
  {
    length = 3;
    code = lead & 0x0F;
  }
  else if (lead >= 0xF0 && lead <= 0xF4)
  {
    length = 4;
    code = lead & 0x07;
  }
  // Must come before the loop, which reads length - 1 bytes past the lead.
  if (length == 0 || i + length > text.size())
  {
    return 0;
  }
  for (size_t k = 1; k < length; ++k)
  {
    const unsigned char next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80)
    {
      return 0;
    }
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // Overlong forms, surrogates and code points past U+10FFFF are not valid.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  if (overlong || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF)
  {
    return 0;
  }
  return length;
}

} // namespace

std::string ShownText(std::string_view text, bool utf8, size_t longest)
{
  std::string out;
  size_t i = 0;
  while (i < text.size())
  {
    // Tested only between characters, so with longest 120 a three-byte character starting at 119
    // is kept whole.
    if (longest != 0 && i >= longest)
    {
      out += "…(" + std::to_string(text.size() - i) + " more bytes)";
      break;
    }
    const unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 || byte == 0x7F)
    {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    if (byte < 0x80 || !utf8)
    {
      out += static_cast<char>(byte);
      ++i;
      continue;
    }
    const size_t length = SequenceLength(text, i);
    // C1 controls are the two bytes C2 80 to C2 9F.
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // Only one byte is consumed: for C2 85 the next turn meets 85 alone, no valid lead, giving
    // \xc2\x85.
    if (length == 0 || c1)
    {
      AppendEscaped(out, byte);
      ++i;
      continue;
    }
    out.append(text.substr(i, length));
    i += length;
  }
  return out;
}

} // namespace emw
