/*
 * Renames a file over another with a single system call and reports only whether it succeeded.
 */
#include "platform/FileReplacement.h"

#if defined(_WIN32)
#include "platform/TextEncoding.h"
#include <windows.h>
#else
#include <cstdio>
#endif

namespace emw
{

bool RenameReplacing(const std::string& from, const std::string& to)
{
#if defined(_WIN32)
  const std::u16string wideFrom = Utf16FromUtf8(from);
  const std::u16string wideTo = Utf16FromUtf8(to);
  // Without MOVEFILE_COPY_ALLOWED a move to another volume fails, much as rename does across file
  // systems.
  return MoveFileExW(reinterpret_cast<const wchar_t*>(wideFrom.c_str()),
                     reinterpret_cast<const wchar_t*>(wideTo.c_str()),
                     MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

} // namespace emw
