/*
 * fwrite is skipped for empty text, which counts as written.
 */
#include "platform/OrderedChunks.h"

namespace emw
{
bool WriteAll(std::FILE* file, const std::string& text)
{
  return text.empty() || std::fwrite(text.data(), 1, text.size(), file) == text.size();
}

} // namespace emw
