// The OBJ text vtkOBJWriter writes, byte for byte, formatted in parallel.
#ifndef EMWATERMARK_OBJTEXTWRITING_H
#define EMWATERMARK_OBJTEXTWRITING_H

#include "io/OutputFile.h"

#include <string>

class vtkPolyData;

namespace emw
{

// Covers meshes with float or double points, point normals (if any) stored as float or
// double with a tuple per point, polygons and lines of at least one corner, and no triangle
// strips, texture coordinates or material arrays. Vertex cells are not written, as VTK's
// writer skips them. The bytes go to digest as well, where DigestsAsWritten.
FastWrite WriteObjText(vtkPolyData* mesh, const std::string& path, Sha256Digest* digest = nullptr);

} // namespace emw

#endif
