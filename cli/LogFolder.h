// --log-dir: the folder the library writes its three logs into, made before the run so that a
// folder that cannot be made is a usage error rather than missing logs.
#ifndef EMWATERMARK_CLI_LOGFOLDER_H
#define EMWATERMARK_CLI_LOGFOLDER_H

#include <string>
#include <vector>

namespace emcli
{

// Creates folder when missing and makes each of paths absolute (the failure lines that follow
// have always named them so with --log-dir). False, with the reason in error, when the folder
// cannot be made.
bool PrepareLogFolder(const std::string& folder, const std::vector<std::string*>& paths,
                      std::string& error);

} // namespace emcli

#endif
