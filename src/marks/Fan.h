// The fan that marks a reference vertex: made by raising the vertex's valence above every
// other vertex's, and recognised again around a vertex found by that valence.
#ifndef EMWATERMARK_FAN_H
#define EMWATERMARK_FAN_H

#include "marks/Valences.h"

#include <vtkType.h>

#include <iosfwd>
#include <vector>

class vtkPolyData;

namespace emw
{

// Raises the valence of each reference vertex to targetValence by replacing the first
// triangle that uses it with a fan over new points on that triangle's far edge. Every
// point-data array that holds one tuple per point is extended for the new points with values
// interpolated along the edge. An entry already at or above the target is left as it is.
// Progress goes to the console output stream, degenerate normals to "./emNormal.txt". The
// mesh's points and polygons are edited in place; its cell and link tables are dropped, to be
// rebuilt on demand.
void RaiseVertexValence(vtkPolyData* mesh, const std::vector<VertexValence>& references,
                        int targetValence);
// The same, with the progress written to console and the degenerate normals to log: for a
// caller that needs the marked mesh but not the run's messages and log file.
void RaiseVertexValenceWithLogs(vtkPolyData* mesh, const std::vector<VertexValence>& references,
                                int targetValence, std::ostream& console, std::ostream& log);

// The fan that raised a mark's valence: two or more points, each used by exactly two
// triangles, both around the mark, consecutive in the mark's ring of neighbours and lying on
// the edge between the ring neighbours before and after them. Returns the number of its
// points, 0 when the mark has no such fan. A ring neighbour that is itself used by two
// triangles only (a corner of an open mesh) may sit next to the fan: the ends of a run are
// trimmed for it, and the run or trimmed run that lies best on its edge counts. valences are
// the mesh's (ComputeValences). Reads the cell arrays only (no links are built).
int CountFanPoints(vtkPolyData* mesh, vtkIdType mark, const std::vector<int>& valences);
// The points of that fan, along its edge; empty when the mark has none.
std::vector<vtkIdType> FanPoints(vtkPolyData* mesh, vtkIdType mark,
                                 const std::vector<int>& valences);
// The same from the cells that use the mark (CellsUsingPoint), for a caller that has them.
std::vector<vtkIdType> FanPoints(vtkPolyData* mesh,
                                 const std::vector<std::vector<vtkIdType>>& cellsUsingMark,
                                 vtkIdType mark, const std::vector<int>& valences);

} // namespace emw

#endif
