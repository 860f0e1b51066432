// Finding the marks again by valence alone: the vertices that share the largest valence.
#ifndef EMWATERMARK_TOPVALENCEVERTICES_H
#define EMWATERMARK_TOPVALENCEVERTICES_H

#include "marks/Valences.h"

#include <vector>

class vtkPolyData;

namespace emw
{

// The vertices that share the mesh's largest valence, at most count of them, in ascending id
// order.
std::vector<VertexValence> FindTopValenceVertices(vtkPolyData* mesh, int count);

// The same from valences already counted (ComputeValences).
std::vector<VertexValence> TopValenceVerticesOf(const std::vector<int>& valences, int count);

} // namespace emw

#endif
