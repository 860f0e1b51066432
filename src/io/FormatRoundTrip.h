// What a model file keeps of a mesh written to it, and how reading the file back merges its
// points, said once for every format: reading the marks of a mesh about to be written, and of
// a file read, both ask here.
#ifndef EMWATERMARK_FORMATROUNDTRIP_H
#define EMWATERMARK_FORMATROUNDTRIP_H

#include "cleaning/MeshCleaning.h"
#include "io/ModelFormat.h"

#include <vtkSmartPointer.h>

class vtkPoints;
class vtkPolyData;

namespace emw
{

struct FormatRoundTrip
{
  // The writer writes vertex and line cells too (OBJ); the STL and PLY writers keep only the
  // polygons and strips.
  bool keepsVertsAndLines = false;
  // The reader merges the file's coincident points itself and drops the triangles that lose a
  // corner to it, where cleaning would keep them as lines (STL).
  bool readerMergesPoints = false;
  // How a mesh read in this format is cleaned before its marks are read: a PLY or OBJ file
  // keeps two points of one cell apart, as the file has them; the STL reader merged them.
  CleaningPath cleaningToExtract = CleaningPath::Standard;
};

FormatRoundTrip RoundTripOf(ModelFormat format);

// What writing mesh in format and reading the file back for its marks gives: the cells the
// writer keeps, on points (the positions as written), and, where merge is set, the points that
// coincide merged as the reader and the cleaning for the marks merge them. mesh is not changed.
vtkSmartPointer<vtkPolyData> ReadBackAsWritten(vtkPolyData* mesh, vtkPoints* points,
                                               ModelFormat format, bool merge);

} // namespace emw

#endif
