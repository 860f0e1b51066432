// Choosing the reference vertices: far-apart vertices of highest valence.
#ifndef EMWATERMARK_REFERENCEVERTEXSELECTION_H
#define EMWATERMARK_REFERENCEVERTEXSELECTION_H

#include "marks/Valences.h"

#include <vector>

class vtkPolyData;

namespace emw
{

enum class BoxProblem
{
  None,
  NoPointSet, // a null mesh, or one without a point set
  EmptyBox    // no point with a coordinate that is a number
};

// What stands in the way of measuring the mesh's bounding box.
BoxProblem BoundingBoxProblem(vtkPolyData* mesh);

// Length of the diagonal of the mesh's bounding box, or -1 when BoundingBoxProblem is not None.
double BoundingBoxDiagonal(vtkPolyData* mesh);

// Up to count vertices, highest valence first (the smaller id first among equal valences),
// every two of them more than a third of the bounding-box diagonal apart. Points used by no
// cell are never chosen. The first entry holds the mesh's largest valence. With an empty
// bounding box every two vertices count as far apart.
std::vector<VertexValence> SelectReferenceVertices(vtkPolyData* mesh, int count);

} // namespace emw

#endif
