// `emwatermark embed INPUT WATERMARK OUTPUT`: one watermarked copy; the batch form is in
// EmbedCopiesCommand.cxx.
#include "Commands.h"

#include "CommandOptions.h"
#include "ConsoleCapture.h"
#include "EmbedGuards.h"
#include "FailureLine.h"
#include "FingerprintOptions.h"
#include "LogFolder.h"
#include "ObjDroppedParts.h"
#include "VtkMessages.h"

#include "EMwatermark.h"
#include "entry/WatermarkRun.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "platform/StopSignals.h"
#include "platform/TextEncoding.h"

#include <iostream>
#include <optional>

namespace emcli
{

// Makes one watermarked copy from the command line, and holds the result-code texts, exit-code
// rule, watermark check and help text for it. RunEmbed first hands the arguments to RunEmbedCopies
// when they ask for a batch; otherwise it parses them, checks the watermark and the options,
// applies the guards and then makes a single library call. Every refusal returns before that call.
// The paths may be rewritten when a log folder is prepared, so the names shown to the user are
// saved before that, and the UTF-16 forms are made after it.
std::string DescribeResultCode(int code)
{
  switch (code)
  {
  case EMWATERMARK_OK:
    return "success";
  case EMWATERMARK_BAD_WATERMARK:
    return "the watermark is not 32 characters long";
  case EMWATERMARK_BAD_INPUT_PATH:
    return "the input path does not end in OBJ, obj, STL, stl, PLY or ply";
  case EMWATERMARK_TOO_FEW_POINTS:
    return "the model could not be read, or has fewer than 5000 points after cleaning";
  case EMWATERMARK_NO_REFERENCE:
    return "no reference vertex could be selected in the model";
  case EMWATERMARK_NO_GROUPS:
    return "the triangles around a marked vertex could not be grouped";
  case EMWATERMARK_WRITE_FAILED:
    return "the output file could not be written";
  case EMWATERMARK_INTERNAL_ERROR:
    return "out of memory or internal error";
  case EMWATERMARK_NOT_READABLE:
    return "the watermark does not read back from the watermarked model; nothing was written";
  // A code without a case above still gives a usable sentence with its number, such as "unknown
  // result code 42".
  default:
    return "unknown result code " + std::to_string(code);
  }
}

// Only the internal error has an exit code of its own; for any other code the caller's choice
// stands. Both embed forms pass kExitFailed, so a model with too few points ends with that, while
// running out of memory ends with kExitInternal.
int FailureExit(int code, int otherwise)
{
  return code == EMWATERMARK_INTERNAL_ERROR ? kExitInternal : otherwise;
}

// The prefix and the newline are already in the literal, so printing it needs no string to be
// built, which matters when memory has run out.
const char* const kInternalErrorLine = "emwatermark: out of memory or internal error\n";

// The length is counted in bytes, not in characters as a reader sees them. A text with a non-ASCII
// letter is refused whatever its length, because none of that letter's UTF-8 bytes is '0' or '1'.
bool IsWatermarkText(const std::string& text)
{
  if (text.size() != 32)
  {
    return false;
  }
  for (char c : text)
  {
    if (c != '0' && c != '1')
    {
      return false;
    }
  }
  return true;
}

// Both forms print this same text for --help, so a change to the options of either one, or to the
// exit codes, has to be reflected here.
const char* const kEmbedHelp =
    "usage: emwatermark embed [OPTIONS] INPUT WATERMARK OUTPUT\n"
    "       emwatermark embed [OPTIONS] MODEL --ids FILE --out-dir DIR [BATCH OPTIONS]\n"
    "\n"
    "Writes WATERMARK (32 characters, each 0 or 1) into the triangle-mesh model INPUT (.stl,\n"
    ".ply or .obj, chosen by the path's last three characters) and writes the result to OUTPUT\n"
    "in the same format. With --ids, writes one watermarked copy of MODEL per ID of FILE into\n"
    "DIR, reading and cleaning the model once.\n"
    "\n"
    "Refused unless --force (exit 2, nothing written): an OUTPUT (or --name) whose ending names\n"
    "another format than the model's, the all-zero ID (it reads back as damaged, never as\n"
    "found), and a model that already carries a watermark or the marks of a damaged one.\n"
    "\n"
    "Options:\n"
    "  --force          embed despite the refusals above\n"
    "  --stl-binary     write an STL model's copies as binary STL (default: ASCII STL)\n"
    "  --quiet          hide the library's console lines (and a batch's progress) unless the\n"
    "                   run fails\n"
    "  --verbose        show VTK's own messages (a reader's or writer's errors) on standard error\n"
    "  --key KEYFILE    also move every point along the surface's normal by the recipient's\n"
    "                   pattern, which only this key computes (emwatermark key new KEYFILE);\n"
    "                   trace --key reads it back even when the corner orders are gone. One line\n"
    "                   on standard error (in the manifest for a batch) gives the displacement\n"
    "  --strength S     the pattern's peak displacement as a fraction of the bounding box's\n"
    "                   diagonal (default 0.0003); needs --key\n"
    "  --log-dir DIR    write the logs EMwatermark.txt, emNormal.txt and empts.txt into DIR\n"
    "                   (created when missing) instead of the current directory; empts.txt\n"
    "                   holds the triangles grouped around the last mark, before and after\n"
    "                   the watermark turned them: never ship it with a copy\n"
    "  -h, --help       show this help and exit\n"
    "\n"
    "Batch options:\n"
    "  --ids FILE       the IDs, one per line, each optionally labelled (\"ID label\" or CSV\n"
    "                   \"ID,label\"); blank lines and lines starting with # are skipped; a bad\n"
    "                   or repeated ID is reported with its line number and nothing is written;\n"
    "                   FILE may hold at most 32 MiB, each line at most 4096 bytes\n"
    "  --out-dir DIR    where the copies go (created when missing)\n"
    "  --jobs N         make N copies at a time (default: one per core); the copies, the\n"
    "                   progress, the messages and the logs are those of one after the other\n"
    "  --name TEMPLATE  the copies' file names, from {name} (the model's file name without its\n"
    "                   ending), {ext} (its ending), {id} and {label}; default {name}-{id}.{ext};\n"
    "                   under {label} every ID needs a label without /, \\ or control\n"
    "                   characters, and no two copies may get one name\n"
    "  --shard K/N      make only the K-th (1 to N) of N consecutive, nearly equal slices of\n"
    "                   the list, for the tasks of an array job\n"
    "  --resume         skip the copies that the manifest lists and whose files still have\n"
    "                   the SHA-256 it records (with --registry: that the register records\n"
    "                   for this model's SHA-256 and these options; a copy in DIR of another\n"
    "                   model or other options is refused)\n"
    "  --registry R     record the model, the batch and every complete copy in the register R,\n"
    "                   a SQLite file (created on first use) or a postgresql:// address; an ID\n"
    "                   the register has for another recipient of the model is refused, and a\n"
    "                   copy whose ID another machine took meanwhile is removed (exit 1)\n"
    "\n"
    "A batch writes DIR/manifest.csv and DIR/manifest.json (label, ID, file and SHA-256 of every\n"
    "copy in place; DIR/manifest-K-of-N.* with --shard): a line is added to the CSV after every\n"
    "copy, and both are written whole, each in one step, at the end. SIGINT\n"
    "(Ctrl-C) or SIGTERM stops it once the copy being written is complete, a second one at\n"
    "once; either way no partial or temporary file stays, and --resume finishes the rest. A\n"
    "single embed stops at once. Progress is a bar on a terminal, one line per copy otherwise.\n"
    "\n"
    "Exits 0 on success, 1 when the library refuses the model or cannot write a copy (the last\n"
    "line names the path and the reason), 2 on a usage error or a refusal, 128 + the signal's\n"
    "number when a batch was interrupted.\n";

namespace
{

// The short form for standard error, printed after a parse error or a wrong number of arguments.
// Its first two lines repeat those of kEmbedHelp, so the two have to change together.
const char* const kEmbedUsage =
    "usage: emwatermark embed [OPTIONS] INPUT WATERMARK OUTPUT\n"
    "       emwatermark embed [OPTIONS] MODEL --ids FILE --out-dir DIR [BATCH OPTIONS]\n"
    "       emwatermark embed --help\n";

// The true marks an option that takes a value. --ids and --out-dir are missing because RunEmbed
// passes arguments holding either of them on before this table is used.
const std::vector<OptionSpec> kEmbedOptions = {
    {"--force"},
    {"--stl-binary"},
    {"--quiet"},
    {"--verbose"},
    {"--log-dir", true},
    {"--key", true},
    {"--strength", true},
    // A batch's own, refused below with a sentence of their own.
    {"--name", true},
    {"--shard", true},
    {"--resume"},
    {"--registry", true}};

// Accepts both spellings of an option with a value: "--ids" alone, and "--ids=list.txt", which
// starts with "--ids=". Because the prefix includes the equals sign, a longer name such as
// "--idset" does not match.
bool IsBatchOption(const std::string& arg)
{
  for (const char* name : {"--ids", "--out-dir"})
  {
    if (arg == name || arg.rfind(std::string(name) + "=", 0) == 0)
    {
      return true;
    }
  }
  return false;
}

} // namespace

int RunEmbed(const std::vector<std::string>& args)
{
  // The form is chosen before any parsing, since each form has its own option table. The batch
  // form gets the arguments unchanged and parses them itself.
  for (const std::string& arg : args)
  {
    // What follows "--" is an operand, so a file that is really named "--ids" does not turn a
    // single embed into a batch.
    if (arg == "--")
    {
      break;
    }
    if (IsBatchOption(arg))
    {
      return RunEmbedCopies(args);
    }
  }
  const ParsedOptions parsed = ParseOptions(args, kEmbedOptions);
  // Tested before the errors, so --help works without the three operands.
  if (parsed.help)
  {
    std::cout << kEmbedHelp;
    return kExitOk;
  }
  // A parse error takes precedence over the count, whose message would mislead when an option was
  // misread. With exactly one operand the sentence also mentions the batch form, as a lone MODEL
  // is what a batch takes.
  if (!parsed.error.empty() || parsed.positional.size() != 3)
  {
    const size_t given = parsed.positional.size();
    std::cerr << "emwatermark: "
              << (!parsed.error.empty()
                      ? parsed.error
                      : "embed takes INPUT WATERMARK OUTPUT, not " + std::to_string(given) +
                            (given == 1 ? " argument" : " arguments") +
                            (given == 1 ? " (or MODEL --ids FILE --out-dir DIR for copies)" : ""))
              << "\n";
    std::cerr << kEmbedUsage;
    return kExitUsage;
  }
  for (const char* batchOnly : {"--name", "--shard", "--resume", "--registry"})
  {
    if (parsed.Has(batchOnly))
    {
      std::cerr << "emwatermark: " << batchOnly
                << " applies to a batch: embed MODEL --ids FILE --out-dir DIR " << batchOnly
                << "\n";
      return kExitUsage;
    }
  }
  ShowVtkMessages(parsed.Has("--verbose"));
  // Input and output are copies, not references like the watermark, because PrepareLogFolder
  // receives pointers to them and may change them.
  std::string input = parsed.positional[0];
  const std::string& watermark = parsed.positional[1];
  std::string output = parsed.positional[2];
  if (!IsWatermarkText(watermark))
  {
    std::cerr << "emwatermark: the watermark must be 32 characters, each 0 or 1 (got \""
              << watermark << "\", " << watermark.size() << " characters)\n";
    return kExitUsage;
  }
  const bool force = parsed.Has("--force");
  emw::WriteOptions writeOptions;
  writeOptions.stlBinary = parsed.Has("--stl-binary");
  if (writeOptions.stlBinary && emw::FormatFromPath(input) != emw::ModelFormat::Stl)
  {
    std::cerr << "emwatermark: --stl-binary applies to STL models only, and " << input
              << " is not one\n";
    return kExitUsage;
  }
  // The guard's read of the model is the run's: the file is read once.
  std::optional<emw::ModelReadOnce> readOnce;
  // With --force the zero ID only earns a warning, and the checks of the output name and of
  // existing marks are not run at all. readOnce then stays empty, as no guard has read the model.
  if (force)
  {
    if (RefuseZeroId(watermark, ""))
    {
      std::cerr << "emwatermark: warning: the all-zero watermark cannot be read back as found "
                   "(extract reports it as damaged); prefer another ID\n";
    }
  }
  else
  {
    // The checks run from cheap to costly, and the first refusal ends them: the ID and the output
    // name need only text, while looking for marks needs the model.
    std::optional<std::string> refusal = RefuseZeroId(watermark, "");
    if (!refusal)
    {
      refusal = RefuseOutputName(input, output);
    }
    if (!refusal)
    {
      // Must come before RefuseMarkedModel, whose read it is there to share, and must live until
      // the embedding call below; hence the declaration outside this branch.
      readOnce.emplace(input);
      refusal = RefuseMarkedModel(input);
    }
    if (refusal)
    {
      std::cerr << "emwatermark: " << *refusal << "\n";
      return kExitUsage;
    }
  }

  std::optional<FingerprintSetting> fingerprint;
  if (!ReadFingerprintOptions(parsed, input, fingerprint))
  {
    return kExitUsage;
  }

  // Saved before PrepareLogFolder can change the paths, so the success line and the warning show
  // them as the user typed them.
  const std::string shownInput = input, shownOutput = output;
  emw::RunOutputOptions runOutput;
  if (parsed.Has("--log-dir"))
  {
    std::string error;
    runOutput.logFolder = parsed.Value("--log-dir");
    if (!PrepareLogFolder(*runOutput.logFolder, {&input, &output}, error))
    {
      std::cerr << "emwatermark: " << error << "\n";
      return kExitUsage;
    }
  }
  // Converted only now, so that a path changed for --log-dir is the one the library gets. The
  // strings are named variables because the call below works on pointers into them, which
  // temporaries would leave dangling.
  const std::u16string wideInput = emw::Utf16FromUtf8(input);
  const std::u16string wideWatermark = emw::Utf16FromUtf8(watermark);
  const std::u16string wideOutput = emw::Utf16FromUtf8(output);
  // These three outlive the block below, which ends the signal handling and the console capture
  // before anything is reported.
  int code = EMWATERMARK_OK;
  std::string held;
  emw::FingerprintFigures figures;
  {
    // Interrupted, the run ends at once without leaving the temporary it may be writing.
    const emw::StopSignals stop(emw::StopMode::Now);
    // Left empty without --quiet, so the library's lines then reach the console directly.
    std::optional<ConsoleCapture> quiet;
    if (parsed.Has("--quiet"))
    {
      quiet.emplace();
    }
    // A null request means no geometric layer. The request belongs to fingerprint, which therefore
    // has to stay alive and in place during the call.
    code = emw::AddWatermarkWithOptions(emw::AsEMchar16(wideInput), emw::AsEMchar16(wideWatermark),
                                        emw::AsEMchar16(wideOutput), writeOptions, runOutput,
                                        fingerprint ? &fingerprint->request : nullptr, &figures);
    // Has to be read inside the block, while the capture still exists.
    held = quiet ? quiet->Captured() : std::string();
  }
  // On failure the lines that --quiet held back are shown after all. The flush puts them ahead of
  // the error line when both streams go to one terminal, so the reason stays last.
  if (code != EMWATERMARK_OK)
  {
    std::cout << held << std::flush;
    std::cerr << "emwatermark: " << DescribeEmbedFailure(code, input, output) << "\n";
    return FailureExit(code, kExitFailed);
  }
  std::cout << "watermarked " << shownInput << " -> " << shownOutput << "\n";
  // --quiet drops this line but not the success line above. It goes to standard error, so standard
  // output carries the same result with or without a key.
  if (fingerprint && !parsed.Has("--quiet"))
  {
    std::cerr << DescribeFingerprint(*fingerprint, figures) << "\n";
  }
  // The copy is already written, so lost OBJ parts bring a warning, even under --quiet, and the
  // exit code stays that of success.
  if (emw::FormatFromPath(input) == emw::ModelFormat::Obj)
  {
    const std::string dropped = DroppedObjParts(input);
    if (!dropped.empty())
    {
      std::cerr << "emwatermark: warning: " << shownOutput << " keeps the points and faces of "
                << shownInput << ", not its " << dropped << "\n";
    }
  }
  return kExitOk;
}

} // namespace emcli
