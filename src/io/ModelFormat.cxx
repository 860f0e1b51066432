/*
 * Matches the ending by exact spelling: "obj" and "OBJ" are accepted, "Obj" is not.
 */
#include "io/ModelFormat.h"

namespace emw
{

std::optional<ModelFormat> FormatFromPath(const std::string& path)
{
  // The size is unsigned, so subtracting 3 from a shorter one would wrap and make substr throw.
  if (path.size() < 3)
  {
    return std::nullopt;
  }
  const std::string extension = path.substr(path.size() - 3);
  if (extension == "OBJ" || extension == "obj")
  {
    return ModelFormat::Obj;
  }
  if (extension == "STL" || extension == "stl")
  {
    return ModelFormat::Stl;
  }
  if (extension == "PLY" || extension == "ply")
  {
    return ModelFormat::Ply;
  }
  return std::nullopt;
}

} // namespace emw
