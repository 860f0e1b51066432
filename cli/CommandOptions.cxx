/*
 * Sorts a subcommand's arguments into flags, option values and positionals in one pass from left
 * to right, looking up each option name in the specs the caller passes. Problems are not thrown:
 * the first becomes a sentence in error, and what was parsed before it stays in the result, so a
 * caller must look at error before it relies on the rest.
 */
#include "CommandOptions.h"

#include <algorithm>

namespace emcli
{

ParsedOptions ParseOptions(const std::vector<std::string>& args,
                           const std::vector<OptionSpec>& specs)
{
  ParsedOptions parsed;
  bool optionsEnded = false;
  for (size_t i = 0; i < args.size(); ++i)
  {
    const std::string& arg = args[i];
    // A lone "-" and an empty argument count as positional.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-')
    {
      parsed.positional.push_back(arg);
      continue;
    }
    if (arg == "--")
    {
      optionsEnded = true;
      continue;
    }
    if (arg == "-h" || arg == "--help")
    {
      parsed.help = true;
      continue;
    }
    const size_t equals = arg.find('=');
    // Only the first "=" splits: "--ids=a=b" gives the value "a=b". Without one, equals is npos
    // and substr returns the whole argument.
    const std::string name = arg.substr(0, equals);
    const auto spec = std::find_if(specs.begin(), specs.end(),
                                   [&](const OptionSpec& s) { return s.name == name; });
    if (!parsed.error.empty())
    {
      continue; // the first problem is the one reported; --help is still looked for
    }
    if (spec == specs.end())
    {
      parsed.error = "unknown option " + name;
    }
    else if (parsed.Has(name))
    {
      parsed.error = name + " is given twice";
    }
    else if (!spec->takesValue)
    {
      if (equals != std::string::npos)
      {
        parsed.error = name + " takes no value";
      }
      parsed.flags.insert(name);
    }
    else if (equals != std::string::npos)
    {
      parsed.values[name] = arg.substr(equals + 1);
    }
    else if (i + 1 < args.size())
    {
      // The next argument is taken whatever it looks like, even with a leading dash, and ++i keeps
      // the loop from reading it again.
      parsed.values[name] = args[++i];
    }
    else
    {
      parsed.error = name + " needs a value";
    }
  }
  return parsed;
}

} // namespace emcli
