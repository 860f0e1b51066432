// The Windows branch of the text encoding against the system converter, run on Windows or
// under wine. Plain C++: no test framework is cross-built.
#include "TextEncodingCases.h"
#include "platform/TextEncoding.h"

#include <windows.h>

#include <cstdio>
#include <optional>
#include <string>

namespace
{

int passed = 0;
int failed = 0;

std::string Hex(const std::string& bytes)
{
  std::string out;
  char digits[4];
  for (size_t i = 0; i < bytes.size() && i < 24; ++i)
  {
    std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(bytes[i]));
    out += digits;
  }
  if (bytes.size() > 24)
  {
    out += "... (" + std::to_string(bytes.size()) + " bytes)";
  }
  return out;
}

void Check(bool ok, const char* caseName, const char* what)
{
  if (ok)
  {
    ++passed;
    return;
  }
  ++failed;
  std::printf("FAILED %s: %s\n", caseName, what);
}

void CheckBytes(const std::optional<std::string>& actual, const std::string& expected,
                const char* caseName, const char* what)
{
  const bool ok = actual.has_value() && *actual == expected;
  Check(ok, caseName, what);
  if (!ok)
  {
    std::printf("  expected %s\n  actual   %s\n", Hex(expected).c_str(),
                actual ? Hex(*actual).c_str() : "(nothing)");
  }
}

// The system's conversion over an explicit length, without the NUL the code under test relies
// on, so that the reference does not share its way of calling.
std::optional<std::string> SystemConvert(const std::wstring& text, UINT codePage)
{
  if (text.empty())
  {
    return std::string(); // a zero length is an invalid parameter to the system converter
  }
  const int length = static_cast<int>(text.size());
  const int size =
      WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (size <= 0)
  {
    return std::nullopt;
  }
  std::string out(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), size, nullptr, nullptr) !=
      size)
  {
    return std::nullopt;
  }
  return out;
}

} // namespace

int main()
{
  static_assert(sizeof(EMchar16) == 2, "the interface's strings are UTF-16");
  std::printf("ANSI code page %u\n", GetACP());

  for (const TextEncodingCase& c : kTextEncodingCases)
  {
    const std::wstring wide(c.utf16.begin(), c.utf16.end());
    const std::optional<std::string> systemUtf8 = SystemConvert(wide, CP_UTF8);
    CheckBytes(systemUtf8, c.utf8, c.name, "WideCharToMultiByte(CP_UTF8) against the table");
    CheckBytes(emw::Utf8FromUtf16(c.utf16), systemUtf8.value_or("(failed)"), c.name,
               "Utf8FromUtf16 against WideCharToMultiByte(CP_UTF8)");
    CheckBytes(emw::NarrowFromUtf16(wide.c_str(), emw::NarrowEncoding::Utf8), c.utf8, c.name,
               "NarrowFromUtf16(Utf8) against the table");

    const std::optional<std::string> systemAnsi = SystemConvert(wide, CP_ACP);
    Check(systemAnsi.has_value(), c.name, "WideCharToMultiByte(CP_ACP) converts");
    if (systemAnsi)
    {
      CheckBytes(emw::NarrowFromUtf16(wide.c_str(), emw::NarrowEncoding::SystemAnsi), *systemAnsi,
                 c.name, "NarrowFromUtf16(SystemAnsi) against WideCharToMultiByte(CP_ACP)");
    }
  }

  // Under a Chinese ANSI code page the CJK path must come out in that code page, not as UTF-8.
  if (GetACP() == 936)
  {
    CheckBytes(emw::NarrowFromUtf16(L"\u6a21\u578b.ply", emw::NarrowEncoding::SystemAnsi),
               "\xc4\xa3\xd0\xcd.ply", "cjk", "NarrowFromUtf16(SystemAnsi) in code page 936");
  }

  Check(!emw::NarrowFromUtf16(nullptr, emw::NarrowEncoding::Utf8).has_value(), "null",
        "NarrowFromUtf16(nullptr, Utf8) gives nothing");
  Check(!emw::NarrowFromUtf16(nullptr, emw::NarrowEncoding::SystemAnsi).has_value(), "null",
        "NarrowFromUtf16(nullptr, SystemAnsi) gives nothing");

  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
