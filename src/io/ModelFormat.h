// The model formats and how a path names one.
#ifndef EMWATERMARK_MODELFORMAT_H
#define EMWATERMARK_MODELFORMAT_H

#include <optional>
#include <string>

namespace emw
{

enum class ModelFormat
{
  Obj,
  Stl,
  Ply
};

// The format named by the path's last three characters ("OBJ"/"obj", "STL"/"stl",
// "PLY"/"ply", case-sensitive, no dot looked for); nothing for any other ending.
std::optional<ModelFormat> FormatFromPath(const std::string& path);

} // namespace emw

#endif
