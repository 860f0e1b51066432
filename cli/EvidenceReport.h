// The evidence report of a trace: one self-contained HTML file a person can read and hand on
// (inline style, pictures as inline SVG, nothing fetched), with the verdict, the figures of
// each layer and what their probabilities assume, the files' digests and the pictures.
#ifndef EMWATERMARK_CLI_EVIDENCEREPORT_H
#define EMWATERMARK_CLI_EVIDENCEREPORT_H

#include "tracing/LeakedCopyTrace.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class vtkPolyData;

namespace emcli
{

struct EvidenceFacts
{
  std::string suspectPath;
  std::string originalPath;
  std::string modelName; // the registered model's name, when the register found it
  std::string suspectSha256;
  std::string originalSha256;
  std::string keyIdentifier; // empty without a key; never the key
  std::string version;
  std::string time; // UTC, ISO 8601
  double threshold = 0.0;
  // The bump signs of the ID the geometric layer's picture is about (ids[geometricSignsIndex]);
  // empty without a key.
  std::vector<int8_t> geometricSigns;
  size_t geometricSignsIndex = 0;
  // The shape search among registered models, nearest first: name and distance.
  std::vector<std::pair<std::string, double>> shapeCandidates;
};

// The report's HTML. suspect and original: the cleaned meshes the trace read (the suspect in
// its own frame; the result's alignment brings it onto the original); marks: the original's
// mark positions. Every text taken from a file or a name is escaped.
std::string EvidenceReportHtml(const EvidenceFacts& facts, const emw::TraceResult& result,
                               const std::vector<emw::IssuedId>& ids, vtkPolyData* suspect,
                               vtkPolyData* original,
                               const std::vector<std::array<double, 3>>& marks);

// Text made safe for HTML's content and attribute values.
std::string HtmlEscape(const std::string& text);

// The probability as a sentence: "about 1 in 3.2e+14", "1 in 2 or more".
std::string ProbabilityInWords(double probability);

} // namespace emcli

#endif
