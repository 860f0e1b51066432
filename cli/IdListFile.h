// Reading an ID list or a manifest given to --ids: within bounds, whatever the file is (a device
// or FIFO that never ends, one huge line), and its path and lines shown escaped.
#ifndef EMCLI_IDLISTFILE_H
#define EMCLI_IDLISTFILE_H

#include "entry/IdList.h"

#include <optional>
#include <string>

namespace emcli
{

// The text of the file at path (UTF-8). Nothing when it cannot be opened or read (the path, the
// system's reason and cannotRead are then written), or when it passes the bounds: then the
// reason follows the path. lines false: a JSON manifest, bounded in size only.
std::optional<std::string> ReadListFile(const std::string& path, bool lines,
                                        const std::string& cannotRead);

// text (an ID, a label) as a message may show it: controls escaped, long text cut.
std::string Shown(const std::string& text);
// A path (UTF-8) with its controls escaped, whole.
std::string ShownPath(const std::string& path);

} // namespace emcli

#endif
