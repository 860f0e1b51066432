/*
 * Hashes both files of a trace and stores the digests with its outcome in a register; an empty
 * result means success, a string is the failure message.
 */
#include "TraceRegistration.h"

#include "io/Sha256Digest.h"

#include "Register.h"

#include <cmath>

namespace emcli
{

std::optional<std::string> RecordTrace(const std::string& location, const TraceOutcome& trace)
{
  const std::string where = "the register " + emreg::ShownLocation(location);
  const std::optional<std::string> suspect = emw::Sha256OfFile(trace.suspect);
  const std::optional<std::string> original = emw::Sha256OfFile(trace.original);
  // Checked before the register is opened, so an unreadable file never touches it. If both fail,
  // the message names only the suspect.
  if (!suspect || !original)
  {
    return "the trace was not recorded in " + where + ": " +
           (suspect ? trace.original : trace.suspect) + " cannot be read";
  }
  std::string error;
  const std::unique_ptr<emreg::Register> opened = emreg::OpenRegister(location, error);
  emreg::TraceRecord record;
  record.suspectSha256 = *suspect;
  record.modelSha256 = *original;
  record.verdict = trace.identified ? "identified" : "not-identified";
  record.watermark = trace.watermark;
  record.label = trace.label;
  // NaN or infinity is not copied, so the record's field keeps its initial value.
  if (std::isfinite(trace.falseAccusationProbability))
  {
    record.falseAccusationProbability = trace.falseAccusationProbability;
  }
  record.figures = trace.figures;
  // The null test must come first, as it guards the call; both failures report through the same
  // error string.
  if (!opened || !opened->RecordTrace(record, error))
  {
    return "the trace was not recorded in " + where + ": " + error;
  }
  return std::nullopt;
}

} // namespace emcli
