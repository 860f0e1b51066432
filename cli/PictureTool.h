// Running the picture tool (emw_marks_picture, which links VTK's rendering so that neither the
// library nor the command does) for `extract --png`.
#ifndef EMWATERMARK_CLI_PICTURETOOL_H
#define EMWATERMARK_CLI_PICTURETOOL_H

#include <string>

namespace emcli
{

// The command's own path as main received it, where the tool is looked for first.
void SetCommandPath(const char* argv0);

// Renders the picture of MODEL's marks into png with the tool found beside the command (else
// on the PATH). Where X needs a display and none is set, the tool runs under `xvfb-run -a`.
// Returns an empty string on success, else the one English line that says what failed. VTK's
// own messages of the tool reach standard error only with verbose.
std::string RenderMarksPicture(const std::string& model, const std::string& png,
                               bool verbose = false);

} // namespace emcli

#endif
