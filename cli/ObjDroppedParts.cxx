/*
 * Scans an OBJ file's keywords once and words the kinds of records found as a short English list;
 * an unreadable file yields no lines and so an empty text.
 */
#include "ObjDroppedParts.h"

#include <vtksys/FStream.hxx>

#include <string_view>
#include <vector>

namespace emcli
{
namespace
{

// The record's keyword: the line's first word.
std::string_view Keyword(std::string_view line)
{
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos)
  {
    return {};
  }
  // The carriage return ends a word too, as the file is read in binary and CRLF lines keep it. In
  // "  vt 0 1" start is 2 and end 4, giving "vt".
  const size_t end = line.find_first_of(" \t\r", start);
  return line.substr(start, end == std::string_view::npos ? end : end - start);
}

} // namespace

std::string DroppedObjParts(const std::string& path)
{
  vtksys::ifstream in(path.c_str(), std::ios::binary);
  bool textures = false, materials = false, groups = false;
  std::string line;
  // Stops reading as soon as all three kinds are seen, which spares the rest of a large file.
  while (!(textures && materials && groups) && std::getline(in, line))
  {
    const std::string_view word = Keyword(line);
    textures = textures || word == "vt";
    materials = materials || word == "mtllib" || word == "usemtl";
    groups = groups || word == "g" || word == "o";
  }
  std::vector<std::string> parts;
  if (textures)
  {
    parts.push_back("texture coordinates");
  }
  if (materials)
  {
    parts.push_back("materials");
  }
  if (groups)
  {
    parts.push_back("groups");
  }
  std::string text;
  for (size_t i = 0; i < parts.size(); ++i)
  {
    // Two parts are joined by " and " alone; with three, the second gets ", " and the last " and
    // ".
    text += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  return text;
}

} // namespace emcli
