// --log-dir: the library writes its three logs into the working directory, so the command
// moves there once the paths it was given no longer depend on where it runs.
#ifndef EMWATERMARK_CLI_LOGFOLDER_H
#define EMWATERMARK_CLI_LOGFOLDER_H

#include <string>
#include <vector>

namespace emcli
{

// Makes each of paths absolute, creates folder when missing and makes it the working
// directory. False, with the reason in error, when the folder cannot be made or entered.
bool EnterLogFolder(const std::string& folder, const std::vector<std::string*>& paths,
                    std::string& error);

} // namespace emcli

#endif
