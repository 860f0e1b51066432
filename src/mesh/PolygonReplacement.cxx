/*
 * Replaces a polygon in place by shifting the later entries down over it and writing the triangles
 * behind the remaining ones. One function edits the offsets and ids of the cell array, the other a
 * per-cell data array. They share no state, so the caller must give both the same polygon and
 * triangle count, or tuples stop matching their cells.
 */
#include "mesh/PolygonReplacement.h"

#include <vtkAbstractArray.h>
#include <vtkCellArray.h>
#include <vtkSmartPointer.h>

#include <cstring>

namespace emw
{
namespace
{

using Triangle = std::array<vtkIdType, 3>;

template <typename ArrayT>
void ReplaceWithTriangles(ArrayT* offsetsArray, ArrayT* connectivityArray, vtkIdType polygon,
                          const std::vector<Triangle>& triangles)
{
  using Value = typename ArrayT::ValueType;
  const vtkIdType cellCount = offsetsArray->GetNumberOfValues() - 1;
  const vtkIdType begin = offsetsArray->GetValue(polygon);
  const vtkIdType end = offsetsArray->GetValue(polygon + 1);
  const vtkIdType total = offsetsArray->GetValue(cellCount);
  const vtkIdType removed = end - begin;
  const vtkIdType kept = total - removed;
  const auto added = static_cast<vtkIdType>(3 * triangles.size());

  // Growing comes before any write, and the pointer is taken only afterwards because growing may
  // move the storage. With 12 ids, replacing a quad by two triangles keeps 8 and adds 6, so 14 are
  // needed.
  if (kept + added > total)
  {
    connectivityArray->SetNumberOfValues(kept + added);
  }
  Value* connectivity = connectivityArray->GetPointer(0);
  std::memmove(connectivity + begin, connectivity + end,
               static_cast<size_t>(total - end) * sizeof(Value));
  Value* out = connectivity + kept;
  for (const Triangle& t : triangles)
  {
    *out++ = static_cast<Value>(t[0]);
    *out++ = static_cast<Value>(t[1]);
    *out++ = static_cast<Value>(t[2]);
  }
  // Shrinking waits until the ids behind the polygon have moved down.
  if (kept + added < total)
  {
    connectivityArray->SetNumberOfValues(kept + added);
  }

  const vtkIdType newCellCount = cellCount - 1 + static_cast<vtkIdType>(triangles.size());
  offsetsArray->SetNumberOfValues(newCellCount + 1);
  Value* offsets = offsetsArray->GetPointer(0);
  // Going upwards reads each old offset before it is overwritten. Offsets 0 4 8 12 without polygon
  // 1 become 0 4 8, then two triangles append 11 and 14.
  for (vtkIdType i = polygon + 1; i <= cellCount; ++i)
  {
    offsets[i - 1] = static_cast<Value>(offsets[i] - removed);
  }
  for (vtkIdType i = cellCount; i <= newCellCount; ++i)
  {
    offsets[i] = static_cast<Value>(kept + 3 * (i - cellCount + 1));
  }
  connectivityArray->Modified();
  offsetsArray->Modified();
}

} // namespace

void ReplacePolygonWithTriangles(vtkCellArray* polys, vtkIdType polygon,
                                 const std::vector<Triangle>& triangles)
{
  if (polys->IsStorage64Bit())
  {
    ReplaceWithTriangles(polys->GetOffsetsArray64(), polys->GetConnectivityArray64(), polygon,
                         triangles);
  }
  else
  {
    ReplaceWithTriangles(polys->GetOffsetsArray32(), polys->GetConnectivityArray32(), polygon,
                         triangles);
  }
  polys->Modified();
}

void ReplaceCellTuple(vtkAbstractArray* array, vtkIdType cellId, vtkIdType fanStart,
                      vtkIdType fanCount)
{
  // Saved first, because the shift below overwrites this cell's slot.
  auto replaced = vtk::TakeSmartPointer(array->NewInstance());
  replaced->SetNumberOfComponents(array->GetNumberOfComponents());
  replaced->InsertNextTuple(cellId, array);
  const vtkIdType oldCount = array->GetNumberOfTuples();
  for (vtkIdType i = cellId + 1; i <= fanStart; ++i)
  {
    array->SetTuple(i - 1, i, array);
  }
  // These appended copies only make room; the strips or the final loop overwrite them.
  for (vtkIdType k = 1; k < fanCount; ++k)
  {
    array->InsertNextTuple(0, replaced);
  }
  // Going backwards keeps a strip from overwriting one not yet moved. With 5 polygons, 2 strips,
  // fanStart 4 and fanCount 2, tuples 5 and 6 move to 6 and 7, freeing 4 and 5.
  for (vtkIdType i = oldCount - 1; i > fanStart; --i)
  {
    array->SetTuple(i - 1 + fanCount, i, array);
  }
  for (vtkIdType k = 0; k < fanCount; ++k)
  {
    array->SetTuple(fanStart + k, 0, replaced);
  }
  array->Modified();
}

} // namespace emw
