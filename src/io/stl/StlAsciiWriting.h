// The ASCII STL file vtkSTLWriter writes by default, byte for byte, formatted in parallel.
#ifndef EMWATERMARK_STLASCIIWRITING_H
#define EMWATERMARK_STLASCIIWRITING_H

#include "io/OutputFile.h"

#include <string>

class vtkPolyData;

namespace emw
{

// Covers meshes with float or double points whose polygons have at most three corners, all
// naming points of the mesh, and that hold no triangle strips (vertices and lines are not
// written, as VTK's writer skips them). The bytes go to digest as well, where DigestsAsWritten.
FastWrite WriteStlAscii(vtkPolyData* mesh, const std::string& path, Sha256Digest* digest = nullptr);

} // namespace emw

#endif
