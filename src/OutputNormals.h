// Point normals of the watermarked mesh, recomputed just before it is written.
#ifndef EMWATERMARK_OUTPUTNORMALS_H
#define EMWATERMARK_OUTPUTNORMALS_H

class vtkPolyData;

namespace emw
{

// Runs vtkPolyDataNormals (consistency on, splitting off) and takes its point normals, then
// replaces them with our own: per point, the normalised unweighted mean of the unit normals of
// the three-point cells that use it. Removes cell normals. Points and cells are not touched.
void RecomputePointNormals(vtkPolyData* mesh);

// The two passes of RecomputePointNormals, in its order; apart for the benchmark, which
// times VTK's pass and ours separately. Neither accepts a null mesh.
void TakeFilterPointNormals(vtkPolyData* mesh);
void SetAveragedFaceNormals(vtkPolyData* mesh);

} // namespace emw

#endif
