/*
 * Holds the checks that can stop an embed: one on the ID, one on the output's name against the
 * input's, and one on marks already in the input. The three share no state and do not call one
 * another, so their order is free. A refusal comes back as finished text ending in the --force
 * hint, and nullopt means the check passed. None of them looks at --force itself; acting on it is
 * left to the caller.
 */
#include "EmbedGuards.h"

#include "ConsoleCapture.h"

#include "entry/ExtractionRun.h"
#include "io/ModelFormat.h"

namespace emcli
{
namespace
{

const char* const kForceHint = ", or pass --force to embed anyway";

std::string FormatName(emw::ModelFormat format)
{
  switch (format)
  {
  case emw::ModelFormat::Obj:
    return "OBJ";
  case emw::ModelFormat::Stl:
    return "STL";
  case emw::ModelFormat::Ply:
    return "PLY";
  }
  return "?";
}

// output with its ending replaced by the input's (or the input's ending added).
std::string SuggestedName(const std::string& input, const std::string& output)
{
  const std::string ending = input.substr(input.size() - 3);
  const size_t dot = output.find_last_of('.');
  const size_t slash = output.find_last_of("/\\");
  // A dot counts only after the last slash: copy.v2/bunny has its dot in the folder name, so with
  // bunny.obj as input it becomes copy.v2/bunny.obj.
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
  {
    return output.substr(0, dot + 1) + ending;
  }
  return output + "." + ending;
}

} // namespace

std::optional<std::string> RefuseZeroId(const std::string& id, const std::string& where)
{
  if (id != std::string(32, '0'))
  {
    return std::nullopt;
  }
  if (where.empty())
  {
    return std::string("the all-zero watermark cannot be read back as found (extract reports it "
                       "as damaged): choose another ID") +
           kForceHint;
  }
  return where +
         " lists the all-zero watermark, which cannot be read back as found (extract reports it "
         "as damaged): give that recipient another ID" +
         kForceHint;
}

std::optional<std::string> RefuseOutputName(const std::string& input, const std::string& output)
{
  const std::optional<emw::ModelFormat> model = emw::FormatFromPath(input);
  // An output without a recognised format gives an empty optional, which never equals the input's,
  // so it is refused too.
  if (!model || emw::FormatFromPath(output) == model)
  {
    return std::nullopt; // a model the library does not take is the library's to refuse
  }
  return output + " would hold " + FormatName(*model) + " data under a name that says " +
         (emw::FormatFromPath(output) ? FormatName(*emw::FormatFromPath(output))
                                      : std::string("no model format")) +
         ", so it could not be opened as what it claims to be: name it " +
         SuggestedName(input, output) + kForceHint;
}

std::optional<std::string> RefuseMarkedModel(const std::string& input)
{
  emw::WatermarkReading reading;
  {
    // The inner block ends the capture as soon as the reading is done.
    ConsoleCapture quiet;
    reading = emw::ReadWatermarkOfModel(input);
  }
  if (reading.status != 0 || reading.verdict == emw::ExtractionVerdict::NotFound)
  {
    return std::nullopt;
  }
  const std::string what =
      reading.verdict == emw::ExtractionVerdict::Found
          ? "already carries the watermark " + reading.watermark
          : std::string("already bears the marks of a watermark that cannot be read (damaged "
                        "marks)");
  return input + " " + what +
         ": a copy made from it is made from that recipient's file, not from the original, so "
         "embed into the unmarked original" +
         kForceHint;
}

} // namespace emcli
