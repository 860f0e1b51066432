// The reports of `emwatermark extract` and `emwatermark verify`: the text for people and the
// one-line JSON for scripts, made from a watermark reading.
#ifndef EMWATERMARK_CLI_EXTRACTREPORT_H
#define EMWATERMARK_CLI_EXTRACTREPORT_H

#include "extraction/WatermarkExtraction.h"

#include <string>

namespace emcli
{

// Why a model could not be read, from the reading's status code.
std::string DescribeReadFailure(int code);

// The JSON object standing in for a reading when the model could not be read.
std::string ErrorJson(const std::string& model, int code);

// JSON reports are one object without a line end; text reports are whole lines.

// extract's report.
std::string ReadingJson(const std::string& model, const emw::WatermarkReading& reading);
std::string ReadingText(const std::string& model, const emw::WatermarkReading& reading);

// verify's report: whether the model carries the expected watermark.
std::string VerifyJson(const std::string& model, const std::string& expected,
                       const emw::WatermarkReading& reading, bool match);
std::string VerifyText(const std::string& model, const std::string& expected,
                       const emw::WatermarkReading& reading, bool match);

} // namespace emcli

#endif
