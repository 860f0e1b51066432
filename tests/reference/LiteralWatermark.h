// A plain, step-by-step coding of the watermark core, written for comparison with the
// library's fast passes: per-point link queries, full sorts, a fresh point set and polygon
// array for every change, links rebuilt after each. It keeps the library's own choices where
// the rules leave room (equal valences by ascending id, not-a-number distances last,
// per-point data interpolated onto new points, entries at the target skipped, non-triangles
// left as they are), so that both must give the same mesh, logs and console output.
#ifndef EMWATERMARK_TESTS_LITERALWATERMARK_H
#define EMWATERMARK_TESTS_LITERALWATERMARK_H

#include "embedding/TriangleGroups.h"
#include "marks/Valences.h"

#include <string>
#include <vector>

class vtkPolyData;

namespace emwref
{

std::vector<emw::VertexValence> SelectReferenceVertices(vtkPolyData* mesh, int count);
void RaiseVertexValence(vtkPolyData* mesh, const std::vector<emw::VertexValence>& references,
                        int targetValence);
std::vector<emw::VertexValence> FindTopValenceVertices(vtkPolyData* mesh, int count);
emw::TriangleGroups GroupTrianglesByDistance(vtkPolyData* mesh, vtkIdType referencePointId,
                                             int groupSize, int groupCount);
void EmbedCodeword(vtkPolyData* mesh, const std::string& codeword,
                   const emw::TriangleGroups& groups, vtkIdType referencePointId);
int WatermarkMesh(vtkPolyData* mesh, const std::string& codeword);

} // namespace emwref

#endif
