// Point normals of the watermarked mesh, recomputed just before it is written.
#ifndef EMWATERMARK_OUTPUTNORMALS_H
#define EMWATERMARK_OUTPUTNORMALS_H

#include <vtkSmartPointer.h>

class vtkFloatArray;
class vtkPolyData;

namespace emw
{

// Sets our own point normals: per point, the normalised unweighted mean of the unit normals of
// the three-point cells that use it. Removes cell normals. Points and cells are not touched;
// the mesh's cell table and point-to-cell links are released (rebuilt when next needed). The
// mesh ends exactly as RecomputePointNormalsWithFilter leaves it, without running the filter.
void RecomputePointNormals(vtkPolyData* mesh);

// The same with vtkPolyDataNormals (consistency on, splitting off) run first and its point
// normals taken, then replaced by ours: the reference for RecomputePointNormals.
void RecomputePointNormalsWithFilter(vtkPolyData* mesh);

// The two passes of RecomputePointNormals, apart for the benchmark, which times VTK's pass and
// ours separately. Neither accepts a null mesh. The first sets the filter's point normals on
// the mesh and removes its cell normals; the second returns our point normals ("Normals", one
// tuple per point) without changing the mesh.
void TakeFilterPointNormals(vtkPolyData* mesh);
vtkSmartPointer<vtkFloatArray> AveragedFaceNormals(vtkPolyData* mesh);

} // namespace emw

#endif
