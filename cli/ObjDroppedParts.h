// What an OBJ file holds that a watermarked copy does not keep: the copy has its points, normals
// and faces only, so a user is told before shipping it without its textures.
#ifndef EMWATERMARK_CLI_OBJDROPPEDPARTS_H
#define EMWATERMARK_CLI_OBJDROPPEDPARTS_H

#include <string>

namespace emcli
{

// "texture coordinates, materials and groups" (those of them the file at path has: "vt",
// "mtllib"/"usemtl", "g"/"o" records), or empty when it has none of them or cannot be read.
std::string DroppedObjParts(const std::string& path);

} // namespace emcli

#endif
