// Reference vertices: choosing far-apart vertices of highest valence, marking them with a
// valence no other vertex has, and finding them again by that valence alone.
#ifndef EMWATERMARK_REFERENCEVERTICES_H
#define EMWATERMARK_REFERENCEVERTICES_H

#include <vtkType.h>

#include <array>
#include <vector>

class vtkPolyData;

namespace emw
{

struct VertexValence
{
  vtkIdType pointId;
  int valence;
};

// Valence of every point: the number of cells of any kind that use it, counted exactly as
// vtkPolyData::GetPointCells reports it with fresh links (a cell listing a point twice counts
// twice). Empty for a null mesh.
std::vector<int> ComputeValences(vtkPolyData* mesh);

// Length of the diagonal of the mesh's bounding box, or -1 (with a message on the console
// error stream) for a mesh without a point set or with an empty box.
double BoundingBoxDiagonal(vtkPolyData* mesh);

// Up to count vertices, highest valence first (the smaller id first among equal valences),
// every two of them more than a third of the bounding-box diagonal apart. Points used by no
// cell are never chosen. The first entry holds the mesh's largest valence.
std::vector<VertexValence> SelectReferenceVertices(vtkPolyData* mesh, int count);

// Unit normal of the triangle p0 -> p1 -> p2; the zero vector for a degenerate one.
std::array<double, 3> TriangleNormal(const double p0[3], const double p1[3], const double p2[3]);

// Raises the valence of each reference vertex to targetValence by replacing the first
// triangle that uses it with a fan over new points on that triangle's far edge. Every
// point-data array that holds one tuple per point is extended for the new points with values
// interpolated along the edge. An entry already at or above the target is left as it is.
// Progress goes to the console output stream, degenerate normals to "./emNormal.txt". The
// mesh's points and polygons are edited in place; its cell and link tables are dropped, to be
// rebuilt on demand.
void RaiseVertexValence(vtkPolyData* mesh, const std::vector<VertexValence>& references,
                        int targetValence);

// The vertices that share the mesh's largest valence, at most count of them, in ascending id
// order.
std::vector<VertexValence> FindTopValenceVertices(vtkPolyData* mesh, int count);

} // namespace emw

#endif
