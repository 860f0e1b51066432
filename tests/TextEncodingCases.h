// UTF-16 strings and the UTF-8 bytes they must convert to, shared by the native test and the
// Windows test that compares our converter with the system's.
#ifndef EMWATERMARK_TESTS_TEXTENCODINGCASES_H
#define EMWATERMARK_TESTS_TEXTENCODINGCASES_H

#include <cstddef>
#include <string>

struct TextEncodingCase
{
  const char* name;
  std::u16string utf16;
  std::string utf8;
};

// A long text, so that a converter sizing its buffer from the character count is caught.
template <typename String> String Repeated(const String& piece, std::size_t times)
{
  String out;
  for (std::size_t i = 0; i < times; ++i)
  {
    out += piece;
  }
  return out;
}

inline const TextEncodingCase kTextEncodingCases[] = {
    {"empty", u"", ""},
    {"ascii", u"model.stl", "model.stl"},
    {"latin", u"caf\u00e9", "caf\xc3\xa9"},
    {"cjk", u"\u6a21\u578b.ply", "\xe6\xa8\xa1\xe5\x9e\x8b.ply"},
    {"astral", u"\U0001F600x", "\xf0\x9f\x98\x80x"},
    {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'},
     "a\xef\xbf\xbd"
     "b"},
    {"lone low surrogate", std::u16string{char16_t(0xDC00), u'z'}, "\xef\xbf\xbdz"},
    {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)},
     "\xef\xbf\xbd\xef\xbf\xbd"},
    {"high surrogate at end", std::u16string{u'q', char16_t(0xDBFF)}, "q\xef\xbf\xbd"},
    {"bmp edge", std::u16string{char16_t(0xFFFF), char16_t(0x7FF), char16_t(0x80)},
     "\xef\xbf\xbf\xdf\xbf\xc2\x80"},
    {"around the surrogates", std::u16string{char16_t(0xD7FF), char16_t(0xE000)},
     "\xed\x9f\xbf\xee\x80\x80"},
    {"control and byte order mark",
     std::u16string{char16_t(0x01), char16_t(0x7F), char16_t(0xFEFF)}, "\x01\x7f\xef\xbb\xbf"},
    {"first and last astral",
     std::u16string{char16_t(0xD800), char16_t(0xDC00), char16_t(0xDBFF), char16_t(0xDFFF)},
     "\xf0\x90\x80\x80\xf4\x8f\xbf\xbf"},
    {"high surrogate before a pair",
     std::u16string{char16_t(0xD800), char16_t(0xD83D), char16_t(0xDE00)},
     "\xef\xbf\xbd\xf0\x9f\x98\x80"},
    {"long mixed", Repeated<std::u16string>(u"\u6a21\U0001F600a\u00e9", 50000),
     Repeated<std::string>("\xe6\xa8\xa1\xf0\x9f\x98\x80"
                           "a\xc3\xa9",
                           50000)},
};

#endif
