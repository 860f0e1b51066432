// What embed refuses unless --force: copies that would not serve their purpose. Each guard
// gives the sentence that tells the user what to do, or nothing when it passes.
#ifndef EMWATERMARK_CLI_EMBEDGUARDS_H
#define EMWATERMARK_CLI_EMBEDGUARDS_H

#include <optional>
#include <string>

namespace emcli
{

// The all-zero ID reads back as damaged, never as found: an unmarked regular mesh reads as the
// all-zero codeword. where names the ID's source ("ids.txt:3"), empty for the command line.
std::optional<std::string> RefuseZeroId(const std::string& id, const std::string& where);

// The copy is written in the model's format whatever the output's name says, so an output
// named for another format (or none) cannot be opened as what it claims to be.
std::optional<std::string> RefuseOutputName(const std::string& input, const std::string& output);

// A model that already carries a watermark, or the marks of a damaged one (read with the
// library's extraction; its console lines are held back). A model that cannot be read passes:
// the embed itself reports why.
std::optional<std::string> RefuseMarkedModel(const std::string& input);

} // namespace emcli

#endif
