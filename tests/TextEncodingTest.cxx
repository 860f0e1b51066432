/*
 * Checks the UTF-16 and UTF-8 converters against the shared case table in both directions, and
 * pins down what null and malformed input give.
 */
#include "platform/TextEncoding.h"
#include "TextEncodingCases.h"

#include <gtest/gtest.h>

namespace
{

TEST(TextEncoding, Utf16ToNarrowTable)
{
  for (const TextEncodingCase& c : kTextEncodingCases)
  {
    EXPECT_EQ(emw::Utf8FromUtf16(c.utf16), c.utf8) << c.name;
    const auto viaEntry = emw::NarrowFromUtf16(c.utf16.c_str(), emw::NarrowEncoding::Utf8);
    // An assertion, because the next line dereferences the optional.
    ASSERT_TRUE(viaEntry.has_value()) << c.name;
    EXPECT_EQ(*viaEntry, c.utf8) << c.name;
    const auto ansi = emw::NarrowFromUtf16(c.utf16.c_str(), emw::NarrowEncoding::SystemAnsi);
    ASSERT_TRUE(ansi.has_value()) << c.name;
    EXPECT_EQ(*ansi, c.utf8) << c.name << " (the system encoding here is UTF-8)";
  }
}

TEST(TextEncoding, NullIsNotConvertible)
{
  EXPECT_FALSE(emw::NarrowFromUtf16(nullptr, emw::NarrowEncoding::Utf8).has_value());
}

TEST(TextEncoding, Utf8ToUtf16RoundTripsAndReplacesInvalidBytes)
{
  // The round trip starts from the expected UTF-8, where a lone surrogate is already the valid
  // bytes EF BF BD, so those cases must come back unchanged too.
  for (const TextEncodingCase& c : kTextEncodingCases)
  {
    // Cases without unpaired surrogates survive the round trip unchanged.
    const std::string back = emw::Utf8FromUtf16(emw::Utf16FromUtf8(c.utf8));
    EXPECT_EQ(back, c.utf8) << c.name;
  }
  EXPECT_EQ(emw::Utf16FromUtf8("a\xff"
                               "b"),
            (std::u16string{u'a', char16_t(0xFFFD), u'b'}));
  // A three-byte character cut after two bytes gives one U+FFFD per byte, not one for the pair.
  EXPECT_EQ(emw::Utf16FromUtf8("\xe6\xa8"), (std::u16string{char16_t(0xFFFD), char16_t(0xFFFD)}));
  // An encoded surrogate and an overlong form are not valid UTF-8.
  EXPECT_EQ(emw::Utf16FromUtf8("\xed\xa0\x80").front(), char16_t(0xFFFD));
  EXPECT_EQ(emw::Utf16FromUtf8("\xc0\xaf").front(), char16_t(0xFFFD));
}

} // namespace
