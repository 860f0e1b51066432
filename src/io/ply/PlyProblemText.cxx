/*
 * Builds the Chinese text pieces from which the PLY checks assemble their messages.
 */
#include "io/ply/PlyProblemText.h"

namespace emw
{

std::string QuotedPlyWord(std::string_view text)
{
  constexpr size_t kShown = 64;
  std::string shown;
  for (size_t i = 0; i < text.size() && i < kShown; ++i)
  {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // Each byte of a multi-byte character becomes its own question mark, so the cut at 64 cannot
    // split a character.
    shown += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  return "“" + shown + (text.size() > kShown ? "…" : "") + "”";
}

std::string PlyRecordOrdinal(int64_t index)
{
  return "第" + std::to_string(index + 1) + "条";
}

std::string PlyPlace::Text() const
{
  return isLine ? "第" + std::to_string(at) + "行：" : "字节偏移" + std::to_string(at) + "处：";
}

std::string PlyHeaderLineText(int64_t line)
{
  return "文件头第" + std::to_string(line) + "行：";
}

} // namespace emw
