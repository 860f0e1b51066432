/*
 * Reads a whole list file into one text and reports on standard error why it could not, so a
 * caller only tests for an empty optional. The reading and its limits come from ReadIdListText;
 * the paths in the messages pass through ShownPath first.
 */
#include "IdListFile.h"

#include "entry/ShownText.h"
#include "platform/FileAccess.h"

#include <vtksys/FStream.hxx>

#include <iostream>

namespace emcli
{

std::string Shown(const std::string& text)
{
  return emw::ShownText(text);
}

std::string ShownPath(const std::string& path)
{
  return emw::ShownText(path, true, 0);
}

std::optional<std::string> ReadListFile(const std::string& path, bool lines,
                                        const std::string& cannotRead)
{
  const auto unreadable = [&]
  {
    const std::string reason = emw::WhyUnreadable(path);
    std::cerr << "emwatermark: " << ShownPath(path) << (reason.empty() ? "" : " (" + reason + ")")
              << ": " << cannotRead << "\n";
  };
  vtksys::ifstream file(path.c_str(), std::ios::binary); // a UTF-8 name, on Windows too
  if (!file.is_open())
  {
    unreadable();
    return std::nullopt;
  }
  // The limit on line length applies only when lines is true; otherwise 0 is passed in its place.
  emw::IdListText read = emw::ReadIdListText(file, lines ? emw::kIdListLineLimit : 0);
  switch (read.status)
  {
  case emw::IdListReading::Read:
    // Moved explicitly: a member of a local is not moved by a plain return.
    return std::move(read.text);
  case emw::IdListReading::Unreadable:
    unreadable();
    break;
  case emw::IdListReading::LineTooLong:
    std::cerr << "emwatermark: " << ShownPath(path) << ":" << read.line << ": a line longer than "
              << emw::kIdListLineLimit << " bytes; nothing was read past it\n";
    break;
  case emw::IdListReading::TooLarge:
    // Shifting right by 20 turns bytes into MiB: 4194304 >> 20 is 4.
    std::cerr << "emwatermark: " << ShownPath(path) << ": more than "
              << (emw::kIdListSizeLimit >> 20) << " MiB, more than any list of IDs needs\n";
    break;
  }
  return std::nullopt;
}

} // namespace emcli
