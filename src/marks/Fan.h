// The fan that marks a reference vertex: made by raising the vertex's valence above every
// other vertex's, and recognised again around a vertex found by that valence.
#ifndef EMWATERMARK_FAN_H
#define EMWATERMARK_FAN_H

#include "marks/Valences.h"

#include <vtkType.h>

#include <vector>

class vtkPolyData;

namespace emw
{

// What raising the valences found, for the run's console line and normals log.
struct FanStep
{
  vtkIdType pointId = 0;
  int before = 0; // valence before and after (the same for a vertex left as it was)
  int after = 0;
};
enum class FanStop
{
  None,
  NoReferences, // no mesh, or no reference vertex given
  Unused,       // a reference vertex that no cell uses: the ones after it are left alone
  NoPolygon     // a reference vertex used by no triangle nor large polygon: the same
};
enum class ZeroNormal
{
  Replaced, // of the triangle a fan replaces
  Fan       // of a triangle of the fan
};
struct FanReport
{
  std::vector<FanStep> steps; // one per reference vertex handled, in order
  FanStop stop = FanStop::None;
  std::vector<ZeroNormal> zeroNormals; // in the order met
};

// Raises the valence of each reference vertex to targetValence by replacing the first
// triangle that uses it with a fan over new points on that triangle's far edge. Every
// point-data array that holds one tuple per point is extended for the new points with values
// interpolated along the edge. An entry already at or above the target is left as it is.
// The mesh's points and polygons are edited in place; its cell and link tables are dropped, to
// be rebuilt on demand. Writes nothing: the report says what was done.
FanReport RaiseVertexValence(vtkPolyData* mesh, const std::vector<VertexValence>& references,
                             int targetValence);

// The points, along its edge, of the fan that raised a mark's valence; empty when the mark has
// none. A fan is two or more points, each used by exactly two triangles, both around the
// mark, consecutive in the mark's ring of neighbours and lying on the edge between the ring
// neighbours before and after them. A ring neighbour that is itself used by two triangles
// only (a corner of an open mesh) may sit next to the fan: the ends of a run are trimmed for
// it, and the run or trimmed run that lies best on its edge counts. valences are the mesh's
// (ComputeValences). Reads the cell arrays only (no links are built).
std::vector<vtkIdType> FanPoints(vtkPolyData* mesh, vtkIdType mark,
                                 const std::vector<int>& valences);
// The same from the cells that use the mark (CellsUsingPoint), for a caller that has them.
std::vector<vtkIdType> FanPoints(vtkPolyData* mesh,
                                 const std::vector<std::vector<vtkIdType>>& cellsUsingMark,
                                 vtkIdType mark, const std::vector<int>& valences);

} // namespace emw

#endif
