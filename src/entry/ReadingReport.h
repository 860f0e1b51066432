// A reading as one JSON document: what ExtractWatermarkReportFromModel32 hands out and what
// `emwatermark extract --json` prints, byte for byte.
#ifndef EMWATERMARK_READINGREPORT_H
#define EMWATERMARK_READINGREPORT_H

#include "extraction/WatermarkExtraction.h"

#include <nlohmann/json.hpp>

#include <string>

namespace emw
{

// Members keep the order they were added in: the document's fields have a fixed order.
using Report = nlohmann::ordered_json;

// The reading of the model named model (the path as the caller gave it, in UTF-8).
Report ReadingReport(const std::string& model, const WatermarkReading& reading);

// A model that could not be read: verdict "error", the failure in words (error) and its
// result code.
Report ReadingFailureReport(const std::string& model, int code, const std::string& error);

// The document on one line without spaces. Fractions keep a fixed number of decimals
// (confidence 4, group agreement 3) and mark positions 9 significant digits, so that equal
// readings print equal text; strings are escaped by the JSON library, invalid UTF-8 becoming
// U+FFFD.
std::string ReportText(const Report& report);

} // namespace emw

#endif
