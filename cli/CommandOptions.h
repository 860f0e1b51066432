// The options of a subcommand: a small parser shared by the subcommands, so that each one
// reads as the list of what it accepts.
#ifndef EMWATERMARK_CLI_COMMANDOPTIONS_H
#define EMWATERMARK_CLI_COMMANDOPTIONS_H

#include <map>
#include <set>
#include <string>
#include <vector>

namespace emcli
{

struct OptionSpec
{
  std::string name;        // "--force"
  bool takesValue = false; // "--ids FILE" or "--ids=FILE"
};

struct ParsedOptions
{
  std::vector<std::string> positional; // in order; everything after "--" is positional
  std::set<std::string> flags;         // the flags given
  std::map<std::string, std::string> values;
  bool help = false; // -h or --help anywhere before "--"
  std::string error; // a usage problem in one sentence, empty when none

  bool Has(const std::string& name) const { return flags.count(name) || values.count(name); }
  std::string Value(const std::string& name) const
  {
    const auto found = values.find(name);
    return found == values.end() ? std::string() : found->second;
  }
};

// An option given twice, a value missing or an option not in specs is an error.
ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<OptionSpec>& specs);

} // namespace emcli

#endif
