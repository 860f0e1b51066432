// trace --registry: each trace's verdict and figures recorded in the register.
#ifndef EMWATERMARK_CLI_TRACEREGISTRATION_H
#define EMWATERMARK_CLI_TRACEREGISTRATION_H

#include <optional>
#include <string>

namespace emcli
{

struct TraceOutcome
{
  std::string suspect, original; // the files' paths
  bool identified = false;
  std::string watermark, label; // the best candidate
  double falseAccusationProbability = 1.0;
  std::string figures; // the trace's JSON
};

// Records the trace in the register at location, in one transaction; the sentence that says
// why when it cannot.
std::optional<std::string> RecordTrace(const std::string& location, const TraceOutcome& trace);

} // namespace emcli

#endif
