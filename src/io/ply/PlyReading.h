// PLY files read straight into the mesh that vtkPLYReader builds: ASCII or binary vertices of
// float or double x, y and z, with or without uchar colours, and faces of a vertex-index list
// (uchar, int or uint lengths; int or uint indices), with or without uchar colours. The file is
// checked as it is read, with the same rules as the PLY file check.
#ifndef EMWATERMARK_PLYREADING_H
#define EMWATERMARK_PLYREADING_H

#include "io/FastRead.h"

#include <string>

namespace emw
{

// Never refuses: a file that the check would refuse, or that holds anything else (normals, texture
// coordinates, intensities, other lists or elements), is left to the check and VTK's reader, which
// give their own messages and mesh.
FastRead ReadPlyFast(const std::string& path);

} // namespace emw

#endif
