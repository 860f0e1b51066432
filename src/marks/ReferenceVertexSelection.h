// Choosing the reference vertices: far-apart vertices of highest valence.
#ifndef EMWATERMARK_REFERENCEVERTEXSELECTION_H
#define EMWATERMARK_REFERENCEVERTEXSELECTION_H

#include "marks/Valences.h"

#include <vector>

class vtkPolyData;

namespace emw
{

// Length of the diagonal of the mesh's bounding box, or -1 (with a message on the console
// error stream) for a mesh without a point set or with an empty box.
double BoundingBoxDiagonal(vtkPolyData* mesh);

// Up to count vertices, highest valence first (the smaller id first among equal valences),
// every two of them more than a third of the bounding-box diagonal apart. Points used by no
// cell are never chosen. The first entry holds the mesh's largest valence.
std::vector<VertexValence> SelectReferenceVertices(vtkPolyData* mesh, int count);

} // namespace emw

#endif
