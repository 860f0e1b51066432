/*
 * Converts text between UTF-16, UTF-8 and, on Windows, the system code page, and finds surrogates
 * that lack their pair. The two portable converters decode one code point at a time and pass it to
 * an append helper; they report no failure, since whatever does not decode becomes U+FFFD. On
 * Windows the narrow conversions go through the system's functions, and an empty optional tells
 * that one failed. Elsewhere narrow text is taken as UTF-8 already, so it is returned as it came
 * or made by the portable converter.
 */
#include "platform/TextEncoding.h"

#if defined(_WIN32)
#include <windows.h>
#endif

namespace emw
{
namespace
{
constexpr char32_t kReplacement = 0xFFFD;

// Expects a code point up to 0x10FFFF that is no surrogate: nothing is checked here, so callers
// replace bad values first. The lead byte holds the top bits, each later byte six more: U+20AC
// becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp)
{
  if (cp < 0x80)
  {
    out.push_back(static_cast<char>(cp));
  }
  else if (cp < 0x800)
  {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else if (cp < 0x10000)
  {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
  else
  {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

void AppendUtf16(std::u16string& out, char32_t cp)
{
  if (cp < 0x10000)
  {
    out.push_back(static_cast<char16_t>(cp));
  }
  else
  {
    // What is left fits 20 bits, ten for each half: U+1F600 leaves 0xF600, which gives D83D and
    // DE00.
    cp -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
  }
}

bool IsHighSurrogate(char32_t u)
{
  return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLowSurrogate(char32_t u)
{
  return u >= 0xDC00 && u <= 0xDFFF;
}

#if defined(_WIN32)
std::optional<std::string> SystemConvert(const wchar_t* text, UINT codePage)
{
  // Whole string including its NUL: first the size, then the conversion.
  const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
  // The count includes the NUL, so even an empty string gives 1 and the resize below cannot wrap;
  // 0 means failure.
  if (size <= 0)
  {
    return std::nullopt;
  }
  std::string buffer(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(codePage, 0, text, -1, buffer.data(), size, nullptr, nullptr) != size)
  {
    return std::nullopt;
  }
  buffer.resize(static_cast<size_t>(size) - 1); // drop the converted NUL
  return buffer;
}

std::optional<std::wstring> SystemWiden(const std::string& text, UINT codePage)
{
  const int size = MultiByteToWideChar(codePage, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 0)
  {
    return std::nullopt;
  }
  std::wstring buffer(static_cast<size_t>(size), L'\0');
  if (MultiByteToWideChar(codePage, 0, text.c_str(), -1, buffer.data(), size) != size)
  {
    return std::nullopt;
  }
  buffer.resize(static_cast<size_t>(size) - 1);
  return buffer;
}

// Goes through UTF-16 because the system functions convert only between it and a code page; a
// failure in either step returns nothing.
std::optional<std::string> Reencode(const std::string& text, UINT from, UINT to)
{
  const std::optional<std::wstring> wide = SystemWiden(text, from);
  return wide ? SystemConvert(wide->c_str(), to) : std::nullopt;
}
#endif
} // namespace

std::string Utf8FromUtf16(std::u16string_view text)
{
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i)
  {
    const char32_t u = text[i];
    if (IsHighSurrogate(u) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
    {
      const char32_t low = text[++i];
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
    }
    else if (IsHighSurrogate(u) || IsLowSurrogate(u))
    {
      // Only this one unit is used up, so the next is still decoded on its own.
      AppendUtf8(out, kReplacement);
    }
    else
    {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::u16string Utf16FromUtf8(std::string_view text)
{
  std::u16string out;
  // Enough for any input: no byte yields more than one unit, and four-byte sequences yield two.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size())
  {
    const auto b0 = static_cast<unsigned char>(text[i]);
    size_t length = 0;
    char32_t cp = 0;
    // The smallest code point that needs this length; anything below is an overlong form, such as
    // C0 80 for 0.
    char32_t minimum = 0;
    if (b0 < 0x80)
    {
      length = 1;
      cp = b0;
    }
    else if ((b0 & 0xE0) == 0xC0)
    {
      length = 2;
      cp = b0 & 0x1F;
      minimum = 0x80;
    }
    else if ((b0 & 0xF0) == 0xE0)
    {
      length = 3;
      cp = b0 & 0x0F;
      minimum = 0x800;
    }
    else if ((b0 & 0xF8) == 0xF0)
    {
      length = 4;
      cp = b0 & 0x07;
      minimum = 0x10000;
    }
    // A length still 0 means a byte that cannot lead; the bound keeps the loop from reading past a
    // sequence cut short.
    bool valid = length != 0 && i + length <= text.size();
    for (size_t k = 1; valid && k < length; ++k)
    {
      const auto b = static_cast<unsigned char>(text[i + k]);
      valid = (b & 0xC0) == 0x80;
      cp = (cp << 6) | (b & 0x3F);
    }
    valid = valid && cp >= minimum && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
    if (valid)
    {
      AppendUtf16(out, cp);
      i += length;
    }
    else
    {
      AppendUtf16(out, kReplacement);
      // One byte only, so that a good character after a broken sequence survives: E2 82 41 gives
      // U+FFFD twice, then "A".
      ++i;
    }
  }
  return out;
}

std::optional<std::string> Utf8FromSystemNarrow(const std::string& text)
{
#if defined(_WIN32)
  return Reencode(text, CP_ACP, CP_UTF8);
#else
  return text;
#endif
}

std::optional<std::string> SystemNarrowFromUtf8(const std::string& text)
{
#if defined(_WIN32)
  return Reencode(text, CP_UTF8, CP_ACP);
#else
  return text;
#endif
}

std::optional<std::string> NarrowFromUtf16(const EMchar16* text, NarrowEncoding encoding)
{
  if (text == nullptr)
  {
    return std::nullopt;
  }
#if defined(_WIN32)
  return SystemConvert(text, encoding == NarrowEncoding::Utf8 ? CP_UTF8 : CP_ACP);
#else
  (void)encoding; // both encodings are UTF-8 on a POSIX host
  return Utf8FromUtf16(std::u16string_view(text));
#endif
}

bool HasLoneSurrogate(std::u16string_view text)
{
  for (size_t i = 0; i < text.size(); ++i)
  {
    if (IsHighSurrogate(text[i]) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
    {
      // Steps over the low half, which would otherwise count as lone on the next turn.
      ++i;
    }
    else if (IsHighSurrogate(text[i]) || IsLowSurrogate(text[i]))
    {
      return true;
    }
  }
  return false;
}

bool HasLoneSurrogate(const EMchar16* text)
{
  if (text == nullptr)
  {
    return false;
  }
  size_t length = 0;
  while (text[length] != 0)
  {
    ++length;
  }
  return HasLoneSurrogate(std::u16string_view(reinterpret_cast<const char16_t*>(text), length));
}

} // namespace emw
