/*
 * Turns the caller's non-empty paths absolute in place, then makes the log folder, or says in one
 * sentence why it cannot be used.
 */
#include "LogFolder.h"

#include "entry/RunSink.h"
#include "platform/FileAccess.h"

#include <vtksys/SystemTools.hxx>

namespace emcli
{

bool PrepareLogFolder(const std::string& folder, const std::vector<std::string*>& paths,
                      std::string& error)
{
  if (folder.empty())
  {
    error = "--log-dir needs a folder";
    return false;
  }
  for (std::string* path : paths)
  {
    if (!path->empty())
    {
      *path = vtksys::SystemTools::CollapseFullPath(*path);
    }
  }
  if (!vtksys::SystemTools::MakeDirectory(folder) || !vtksys::SystemTools::FileIsDirectory(folder))
  {
    // The reason is asked for a log file inside the folder, since that is what the run would have
    // to write.
    const std::string reason = emw::WhyUnwritable(folder + "/" + emw::RunLogName(emw::RunLog::Run));
    error = "the log folder " + folder + " cannot be made or entered" +
            (reason.empty() ? "" : " (" + reason + ")");
    return false;
  }
  return true;
}

} // namespace emcli
