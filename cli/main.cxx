// emwatermark: the command-line frame over the EMwatermark library.
#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifndef EMWATERMARK_VERSION
#define EMWATERMARK_VERSION "unknown"
#endif

namespace
{

const char* const kUsage =
    "usage: emwatermark COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  embed INPUT WATERMARK OUTPUT\n"
    "      Write WATERMARK (32 characters, each 0 or 1) into the triangle-mesh model INPUT\n"
    "      (.stl, .ply or .obj, chosen by the last three characters of the path) and write\n"
    "      the result to OUTPUT in the same format. Exits 0 on success, 1 when the library\n"
    "      refuses the model or cannot write the output, 2 on a usage error.\n"
    "  embed MODEL --ids FILE --out-dir DIR [--jobs N]\n"
    "      Write one watermarked copy of MODEL per ID listed in FILE into DIR (created when\n"
    "      missing), as DIR/NAME-ID.EXT for MODEL NAME.EXT; each copy is the file that\n"
    "      `embed MODEL ID OUTPUT` writes. The model is read and cleaned once. FILE holds\n"
    "      one ID per line (32 characters, each 0 or 1); blank lines and lines starting\n"
    "      with # are skipped. A bad or repeated ID is reported with its line number and\n"
    "      nothing is written (exit 2). Progress is a bar on a terminal, one line per copy\n"
    "      otherwise; the library's own messages are shown only if a copy fails, which\n"
    "      stops the run (exit 1) and keeps the copies already written. The log files end\n"
    "      as a single embed of the last ID leaves them.\n"
    "  extract MODEL [--json]\n"
    "      Read the watermark back from MODEL and print it with the verdict (found, damaged:\n"
    "      the marks are there but the watermark cannot be read reliably, or not found) and\n"
    "      the share of the triangle votes that agree. --json prints one JSON object.\n"
    "      Exits 0 when a watermark was found, 1 when it is damaged or not found, 2 when the\n"
    "      model cannot be read or on a usage error.\n"
    "  verify MODEL WATERMARK [--json]\n"
    "      Exits 0 when MODEL carries WATERMARK, 1 when it carries another one, a damaged\n"
    "      one or none, 2 when the model cannot be read or on a usage error.\n"
    "\n"
    "Every command exits 3 when it runs out of memory or meets an internal error.\n"
    "\n"
    "Every embed run also writes the log files EMwatermark.txt, emNormal.txt and empts.txt in\n"
    "the current directory.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n";

int Dispatch(int argc, char** argv)
{
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (args.empty())
  {
    std::cerr << kUsage;
    return emcli::kExitUsage;
  }
  const std::string command = args.front();
  args.erase(args.begin());
  if (command == "-h" || command == "--help" || command == "help")
  {
    std::cout << kUsage;
    return emcli::kExitOk;
  }
  if (command == "--version")
  {
    std::cout << "emwatermark " << EMWATERMARK_VERSION << "\n";
    return emcli::kExitOk;
  }
  if (command == "embed")
  {
    return emcli::RunEmbed(args);
  }
  if (command == "extract")
  {
    return emcli::RunExtract(args);
  }
  if (command == "verify")
  {
    return emcli::RunVerify(args);
  }
  std::cerr << "emwatermark: unknown command \"" << command << "\"\n\n" << kUsage;
  return emcli::kExitUsage;
}

} // namespace

int main(int argc, char** argv)
{
  // The library's calls report their own failures; this catches what the command's own code
  // throws (memory running out while it reads an ID list or builds a report).
  try
  {
    return Dispatch(argc, argv);
  }
  catch (...)
  {
    std::fputs(emcli::kInternalErrorLine, stderr);
    return emcli::kExitInternal;
  }
}
