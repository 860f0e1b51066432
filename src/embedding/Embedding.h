// Embedding: grouping a mesh's triangles by their distance from a reference vertex and
// writing codeword bits into the corner order of the grouped triangles.
#ifndef EMWATERMARK_EMBEDDING_H
#define EMWATERMARK_EMBEDDING_H

#include <vtkType.h>

#include <string>
#include <vector>

class vtkPolyData;

namespace emw
{

// Lists of polygon indices (positions in the mesh's polygon array, counted from 0).
using TriangleGroups = std::vector<std::vector<vtkIdType>>;

// The groupCount * groupSize polygons whose centroids (of their first three corners) lie
// nearest the reference point, nearest first, cut into groupCount lists of up to groupSize;
// lists past the last polygon stay empty. Polygons whose squared distance is not a number
// come last. Empty (no lists at all) for a null mesh, a non-positive size or count, or a
// reference id outside the point set (with a message on the console error stream).
TriangleGroups GroupTrianglesByDistance(vtkPolyData* mesh, vtkIdType referencePointId,
                                        int groupSize, int groupCount);

// Rotates the corners of every triangle in list i so that the corner nearest the reference
// point comes first when codeword character i is "0", the farthest otherwise. Orientation and
// polygon order are kept; polygons that are not triangles are left as they are. Each rotated
// triangle is logged before and after to "./empts.txt"; a summary goes to the console output
// stream. The polygon array is edited in place.
void EmbedCodeword(vtkPolyData* mesh, const std::string& codeword, const TriangleGroups& groups,
                   vtkIdType referencePointId);

} // namespace emw

#endif
