/*
 * Converts arguments to UTF-16 for AddWatermarkToModel32 and brings its result back from a child
 * process.
 */
#include "EmbedCalls.h"

#include "EMwatermark.h"

namespace emwtest
{

int Embed(const std::string& input, const std::string& watermark, const std::string& output)
{
  // Named strings keep the buffers alive during the call.
  const std::u16string in = U16(input), mark = U16(watermark), out = U16(output);
  return AddWatermarkToModel32(in.c_str(), mark.c_str(), out.c_str());
}

ChildResult EmbedInChild(const std::string& dir, const std::string& input,
                         const std::string& watermark, const std::string& output,
                         const std::function<void()>& setup)
{
  return RunInChild(
      [&]
      {
        ScopedWorkingDir cwd(dir);
        return -Embed(input, watermark, output);
      },
      setup);
}

int CodeOf(const ChildResult& r)
{
  // Exit code 3 gives -3; signal 11 gives 1011.
  return r.exited ? -r.exitCode : 1000 + r.signal;
}

} // namespace emwtest
