// Edits a leaker makes to a copy with a mesh editor, on meshes in memory: decimation,
// smoothing, turning every face over and cropping. Each returns a new mesh of points and
// triangles only and leaves its input unchanged.
#ifndef EMWATERMARK_TOOLS_EDITATTACKS_H
#define EMWATERMARK_TOOLS_EDITATTACKS_H

#include <vtkSmartPointer.h>

class vtkPolyData;

namespace emwtools
{

// Edge-collapse decimation (vtkQuadricDecimation) down to keepPercent % of the triangles.
vtkSmartPointer<vtkPolyData> DecimateQuadric(vtkPolyData* mesh, double keepPercent);

// Vertex-removal decimation (vtkDecimatePro, topology kept) down to keepPercent %.
vtkSmartPointer<vtkPolyData> DecimatePro(vtkPolyData* mesh, double keepPercent);

// steps of Laplacian smoothing, each point moved to the mean of its neighbours (boundary
// points along the boundary), as mesh editors' Laplacian smooth does.
vtkSmartPointer<vtkPolyData> SmoothLaplacian(vtkPolyData* mesh, int steps);

// Every triangle (a, b, c) written as (b, a, c): a mesh editor's "invert faces orientation".
vtkSmartPointer<vtkPolyData> InvertFaces(vtkPolyData* mesh);

// The half of the triangles (by centroid) on one side of the plane through the bounding box's
// centre across its longest side: the side of smaller coordinates when lowerHalf, the other
// otherwise. Points left unused are dropped.
vtkSmartPointer<vtkPolyData> CropHalf(vtkPolyData* mesh, bool lowerHalf);

} // namespace emwtools

#endif
