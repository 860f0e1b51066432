// emwatermark: the command-line frame over the EMwatermark library.
#include "Commands.h"
#include "FingerprintOptions.h"
#include "PictureTool.h"
#include "VtkMessages.h"

#include "platform/ClassicNumbers.h"
#include "platform/FileSizeSignal.h"
#include "platform/ProgramArguments.h"
#include "platform/WorkerThreads.h"

#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#ifndef EMWATERMARK_VERSION
// Turns the first argument into a call of one command's runner and that runner's result into the
// process's exit code. Utf8Main first prepares what the commands share (the file size signal, the
// worker threads, the number format, the command path), then Dispatch removes the command's name
// and passes the rest on unread. Options that follow a command, --help among them, are therefore
// the runner's to handle. An exception that leaves a runner ends in Utf8Main's catch as
// kExitInternal.
#define EMWATERMARK_VERSION "unknown"
#endif

namespace
{

// One string, joined by the preprocessor from adjacent literals: the extract text depends on the
// platform, and the serve text appears under the same macro that guards its branch in Dispatch.
// Nothing ties the text to the branches, so a new command needs both. The text goes to standard
// output when asked for and to standard error when no command was given.
const char* const kUsage =
    "usage: emwatermark COMMAND [ARGS]\n"
    "\n"
    "Commands:\n"
    "  embed INPUT WATERMARK OUTPUT\n"
    "      Write WATERMARK (32 characters, each 0 or 1) into the triangle-mesh model INPUT\n"
    "      (.stl, .ply or .obj, chosen by the last three characters of the path) and write\n"
    "      the result to OUTPUT in the same format. Refuses, unless --force, an OUTPUT named\n"
    "      for another format, the all-zero WATERMARK and a model already watermarked.\n"
    "      Exits 0 on success, 1 when the library refuses the model or cannot write the\n"
    "      output, 2 on a usage error or a refusal. Options: --force, --stl-binary, --quiet,\n"
    "      --verbose, --log-dir DIR.\n"
    "  embed MODEL --ids FILE --out-dir DIR\n"
    "      Write one watermarked copy of MODEL per ID listed in FILE into DIR (created when\n"
    "      missing), as DIR/NAME-ID.EXT for MODEL NAME.EXT; each copy is the file that\n"
    "      `embed MODEL ID OUTPUT` writes. The model is read and cleaned once. FILE holds\n"
    "      one ID per line (32 characters, each 0 or 1), optionally labelled (\"ID label\" or\n"
    "      CSV \"ID,label\"); blank lines and lines starting with # are skipped. A bad or\n"
    "      repeated ID is reported with its line number and nothing is written (exit 2).\n"
    "      FILE may hold at most 32 MiB, each line at most 4096 bytes.\n"
    "      DIR/manifest.csv and DIR/manifest.json list every copy with its SHA-256; with\n"
    "      --registry R (a SQLite file or a postgresql:// address) the register records the\n"
    "      model, the batch and every copy, and refuses an ID issued to another. Progress\n"
    "      is a bar on a terminal, one line per copy otherwise; the library's own messages\n"
    "      are shown only if a copy fails, which stops the run (exit 1) and keeps the copies\n"
    "      already written. The log files end as a single embed of the last ID leaves them.\n"
    "      Options: --name TEMPLATE, --shard K/N, --resume, --jobs N and those of a single\n"
    "      embed.\n"
    "  extract MODEL [--json] [MODEL...] [--png FILE] [--marks-ply FILE]\n"
    "      Read the watermark back from each MODEL and print it with the verdict (found,\n"
    "      damaged: the marks are there but the watermark cannot be read reliably, or not\n"
    "      found) and the share of the triangle votes that agree. --json prints one JSON\n"
    "      object per model and line. Exits 0 when a watermark was found in every model,\n"
    "      else the worst of 1 (damaged or not found) and 2 (a model cannot be read, or a\n"
    "      usage error). --png FILE renders the marks, their fans and groups and the groups'\n"
#if defined(_WIN32) || defined(__APPLE__)
    "      vote agreement; --marks-ply FILE writes the same colours as a PLY, one colour\n"
    "      per face; both take one MODEL.\n"
#else
    "      vote agreement (under xvfb-run when no DISPLAY is set); --marks-ply FILE writes\n"
    "      the same colours as a PLY, one colour per face; both take one MODEL.\n"
#endif
    "  verify MODEL WATERMARK [--json]\n"
    "      Exits 0 when MODEL carries WATERMARK, 1 when it carries another one, a damaged\n"
    "      one or none, 2 when the model cannot be read or on a usage error.\n"
    "  trace SUSPECT --original MODEL --ids FILE [--key KEYFILE] [--json] [--threshold P]\n"
    "        [--registry R] [--verbose]\n"
    "      Name the issued ID that the suspect copy of MODEL carries (FILE: one ID per\n"
    "      line, optionally followed by a label, or a batch's manifest.json; at most\n"
    "      32 MiB, a line at most 4096 bytes; an ID listed twice is refused), after\n"
    "      aligning it to MODEL. A recipient is named only when the probability that a\n"
    "      copy carrying none of the IDs would match as well is at most P (default\n"
    "      1e-9). --registry R records the verdict and the figures in the register R.\n"
    "      Exits 0 when identified, 1 when not, 2 on error.\n"
    "  key new KEYFILE\n"
    "      Write a new secret key for the geometric layer (embed --key KEYFILE): 32 random\n"
    "      bytes, readable by the owner only; refuses to replace a file.\n"
#if defined(EMWATERMARK_HAVE_SERVICE)
    "  serve --registry R --models DIR --token-file F [--listen HOST:PORT]\n"
    "      Hand out watermarked copies of the models in DIR over HTTP, each with a fresh ID\n"
    "      recorded in the register R; `emwatermark serve --help` lists the requests.\n"
#endif
    "\n"
    "Every command exits 3 when it runs out of memory or meets an internal error.\n"
    "\n"
    "Every embed run also writes the log files EMwatermark.txt, emNormal.txt and empts.txt in\n"
    "the current directory (or the folder --log-dir names). empts.txt holds the triangles\n"
    "grouped around the last mark, before and after the watermark turned them, which shows\n"
    "where the marks are: never ship the logs with a copy.\n"
    "\n"
    "`emwatermark COMMAND --help` describes a command and all its options.\n"
    "\n"
    "Options:\n"
    "  -h, --help     show this help and exit\n"
    "  --version      show the version and exit\n";

// Compares the first argument with each name exactly, case included, and returns from the first
// match. The runner's result is returned unchanged, so a command chooses its own exit code.
int Dispatch(const std::vector<std::string>& arguments)
{
  // A copy, because the command's name is erased from it below while the parameter is const.
  std::vector<std::string> args = arguments;
  // Must come before front(), which is undefined on an empty vector.
  if (args.empty())
  {
    std::cerr << kUsage;
    return emcli::kExitUsage;
  }
  // VTK's messages are held back from here on; a command's --verbose shows them.
  emcli::RouteVtkMessages();
  // Copied rather than held by reference: after the erase, the front element is the command's
  // first argument. {"verify", "a.stl", "b"} gives command "verify" and args {"a.stl", "b"}.
  const std::string command = args.front();
  args.erase(args.begin());
  // Looks at the first argument only. `embed --help` does not match here; it reaches RunEmbed as
  // {"--help"}.
  if (command == "-h" || command == "--help" || command == "help")
  {
    std::cout << kUsage;
    return emcli::kExitOk;
  }
  if (command == "--version")
  {
    // The macro must expand to something a stream can print, such as a quoted string; the fallback
    // above applies only when the build defines none.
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
  if (command == "trace")
  {
    return emcli::RunTrace(args);
  }
  if (command == "key")
  {
    return emcli::RunKey(args);
  }
#if defined(EMWATERMARK_HAVE_SERVICE)
  // Built without the service, the name falls through to the unknown-command error below and exits
  // with kExitUsage.
  if (command == "serve")
  {
    return emcli::RunServe(args);
  }
#endif
  // Reached only when no branch matched. The name is echoed as typed, on standard error, so
  // standard output stays empty for a caller that reads it.
  std::cerr << "emwatermark: unknown command \"" << command
            << "\" (the commands: embed, extract, verify, trace, key; emwatermark --help tells "
               "more)\n";
  return emcli::kExitUsage;
}

} // namespace

// Expects arguments to start with the command, since Dispatch takes the first element as its name;
// the program's own path comes separately. Both the setup and the command run inside the try, so a
// failure in either gives the same exit code.
int Utf8Main(const std::string& program, const std::vector<std::string>& arguments)
{
  // The library's calls report their own failures; this catches what the command's own code
  // throws (memory running out while it reads an ID list or builds a report).
  try
  {
    // A file past the size limit is a write that fails, reported as such.
    emw::IgnoreFileSizeSignal();
    // Needs a name: an unnamed temporary would be destroyed at the end of this statement. As
    // locals of the try block, this object and the one below last until Dispatch has returned, and
    // on an exception they are destroyed before the catch body runs.
    const emw::CallWorkers workers; // one set of worker threads for the whole command
    // The command's own numbers (reports, options) as in the "C" locale, as the library's.
    const emw::ScopedClassicNumbers classic;
    // Set before Dispatch, so that the path is in place whichever command runs.
    emcli::SetCommandPath(program.c_str());
    return Dispatch(arguments);
  }
  catch (...)
  {
    // A fixed line written with fputs needs no string built here, which matters when the exception
    // was a failed allocation. The catch takes exceptions of any type, so what was thrown is not
    // printed.
    std::fputs(emcli::kInternalErrorLine, stderr);
    return emcli::kExitInternal;
  }
}
