// The binary little-endian PLY file vtkPLYWriter writes, byte for byte, formatted in parallel.
#ifndef EMWATERMARK_PLYBINARYWRITING_H
#define EMWATERMARK_PLYBINARYWRITING_H

#include "io/OutputFile.h"

#include <string>

class vtkPolyData;

namespace emw
{

// Writes what vtkPLYWriter writes in binary with the colour array named colourArray (null for
// none) and alpha enabled or not: x, y, z as floats, the vertex and face colours that writer
// picks by that name, and each polygon's corner list. Covers meshes with float or double
// points, no texture coordinates, polygons of 1 to 255 corners that name points of the mesh,
// colour arrays with a tuple per vertex or face, and counts that fit an int, on a
// little-endian machine. The bytes go to digest as well, when one is given.
FastWrite WritePlyBinary(vtkPolyData* mesh, const std::string& path, const char* colourArray,
                         bool enableAlpha, Sha256Digest* digest = nullptr);

} // namespace emw

#endif
