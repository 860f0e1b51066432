// Why the system would refuse to read or write a file, in its own words, for the sentence that
// ends a failed run ("permission denied", "no space left on device").
#ifndef EMWATERMARK_FILEACCESS_H
#define EMWATERMARK_FILEACCESS_H

#include <optional>
#include <string>

namespace emw
{

// The system's reason why the file at path (UTF-8) cannot be opened for reading, in lower
// case; empty when it can be.
std::string WhyUnreadable(const std::string& path);

// The system's reason why a new file cannot be written at path (UTF-8): path is a folder, its
// folder is missing, not a folder, not writable, or on a full or read-only disk. Empty when
// nothing stands in the way that can be seen before writing.
std::string WhyUnwritable(const std::string& path);

// The system's words for an errno value, in lower case, to follow a path in a sentence.
std::string SystemReason(int error);

#if defined(_WIN32)
// A UTF-8 path as the wide string the system's wide calls take.
std::wstring WidePath(const std::string& utf8);
#endif

// What the path (UTF-8) names when it exists and is not a regular file (a symbolic link is
// followed): "命名管道" (a FIFO), "设备", "文件夹", "套接字" or "非普通文件". Empty when it is a
// regular file or cannot be examined (missing, no permission).
std::optional<std::string> NotARegularFile(const std::string& path);

} // namespace emw

#endif
