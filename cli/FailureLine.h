// The English line that ends a failed embed: the path concerned, what the code means, and the
// system's reason where there is one.
#ifndef EMWATERMARK_CLI_FAILURELINE_H
#define EMWATERMARK_CLI_FAILURELINE_H

#include <string>

namespace emcli
{

// "PATH (REASON): MEANING (code N)", PATH the output for a write failure (-6), else the input;
// "(REASON)" only where the system gives one ("permission denied", "no such file or
// directory"). A readable model with too few points (-3) gets its count and the minimum
// instead. No "emwatermark: " and no line end.
std::string DescribeEmbedFailure(int code, const std::string& input, const std::string& output);

} // namespace emcli

#endif
