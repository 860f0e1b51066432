// Calls of the exported embedding as a host makes them: UTF-8 paths and watermark converted to
// UTF-16, in this process or in a forked child whose exit code carries the result.
#ifndef EMWATERMARK_TESTS_EMBEDCALLS_H
#define EMWATERMARK_TESTS_EMBEDCALLS_H

#include "TestSupport.h"

#include <functional>
#include <string>

namespace emwtest
{

// AddWatermarkToModel32's result for these arguments.
int Embed(const std::string& input, const std::string& watermark, const std::string& output);

// One call in a child process with dir as its working directory (where the run's logs land);
// setup runs in the child first (resource limits, alarms). The child exits with the negated
// result, so CodeOf gives it back.
ChildResult EmbedInChild(const std::string& dir, const std::string& input,
                         const std::string& watermark, const std::string& output,
                         const std::function<void()>& setup = nullptr);

// The exported function's result in the child, or 1000 + the signal that ended the child.
int CodeOf(const ChildResult& r);

} // namespace emwtest

#endif
