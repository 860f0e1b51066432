// Merging coincident points without joining two corners of one cell. A tool that smooths a
// mesh can move a point exactly onto its neighbour: a fan's end, smoothed along the T-junction
// it closes, lands on the fan's first point. Cleaning merges the two and drops the triangle
// between them; the file still says they are two points, and a reading of the marks keeps
// them apart. Reached through CleanMesh (MeshCleaning.h).
#ifndef EMWATERMARK_CELLKEEPINGMERGE_H
#define EMWATERMARK_CELLKEEPINGMERGE_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

namespace emw
{

// Whether merging the mesh's points by exact coordinates would make two different points of
// one cell one point. False for points that are neither float nor double.
bool MergingJoinsCellCorners(vtkPolyData* mesh);

// The mesh with its points merged by exact coordinates, as cleaning merges them, except that
// two points of one cell stay apart (the later of them keeps a point of its own): every cell
// keeps its corners, in order; a cell that names one point twice in the file shrinks as
// cleaning shrinks it (a polygon to fewer corners, a line, a vertex). Points are numbered in
// the order the vertices, lines, polygons and strips first use them; unused points are
// dropped. Only points and cells are copied: no point or cell data.
vtkSmartPointer<vtkPolyData> MergeKeepingCellCorners(vtkPolyData* mesh);

} // namespace emw

#endif
