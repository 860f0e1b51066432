/*
 * Looks through a mesh's four cell arrays for offsets or point ids that would lead a filter out of
 * bounds, and gives the first problem found as a message. FindBadCell hands each array to the
 * vtkCellArray overload of CheckCells, which picks the 32 or 64 bit storage for the template that
 * does the checking. The mesh is only read.
 */
#include "io/CellCheck.h"

#include <vtkCellArray.h>
#include <vtkPolyData.h>

#include <algorithm>

namespace emw
{
namespace
{

template <typename Id>
std::optional<std::string> CheckCells(const Id* offsets, vtkIdType offsetCount,
                                      const Id* connectivity, vtkIdType connectivityCount,
                                      vtkIdType points, const char* kind)
{
  // An array without offsets must have no point ids either, since end is then 0.
  const Id end = offsetCount > 0 ? offsets[offsetCount - 1] : 0;
  if ((offsetCount > 0 && offsets[0] != 0) || end != static_cast<Id>(connectivityCount))
  {
    return std::string(kind) + "数组的偏移与点 ID 数量不一致";
  }
  // With the first offset 0 and the last equal to the id count, this order keeps every offset in
  // range, and the upper_bound search below relies on it. Equal neighbours pass, as an empty cell.
  for (vtkIdType i = 1; i < offsetCount; ++i)
  {
    if (offsets[i] < offsets[i - 1])
    {
      return std::string(kind) + "数组的偏移不是递增的";
    }
  }
  for (vtkIdType j = 0; j < connectivityCount; ++j)
  {
    const Id id = connectivity[j];
    if (id < 0 || static_cast<vtkIdType>(id) >= points)
    {
      // The cell that holds entry j: the last one starting at or before it.
      const vtkIdType cell =
          (std::upper_bound(offsets, offsets + offsetCount, static_cast<Id>(j)) - offsets) - 1;
      // With offsets 0, 3, 3, 6 a bad id at entry 3 gives index 2, reported as cell 3: the empty
      // second cell is passed over.
      return "第" + std::to_string(cell + 1) + "个" + kind + "引用了点 ID " + std::to_string(id) +
             "，而模型只有" + std::to_string(points) + "个点";
    }
  }
  return std::nullopt;
}

std::optional<std::string> CheckCells(vtkCellArray* cells, vtkIdType points, const char* kind)
{
  if (cells == nullptr)
  {
    return std::nullopt;
  }
  if (cells->IsStorage64Bit())
  {
    auto* offsets = cells->GetOffsetsArray64();
    auto* connectivity = cells->GetConnectivityArray64();
    return CheckCells(offsets->GetPointer(0), offsets->GetNumberOfValues(),
                      connectivity->GetPointer(0), connectivity->GetNumberOfValues(), points, kind);
  }
  auto* offsets = cells->GetOffsetsArray32();
  auto* connectivity = cells->GetConnectivityArray32();
  return CheckCells(offsets->GetPointer(0), offsets->GetNumberOfValues(),
                    connectivity->GetPointer(0), connectivity->GetNumberOfValues(), points, kind);
}

} // namespace

std::optional<std::string> FindBadCell(vtkPolyData* mesh)
{
  // Without points the limit is 0, so any id at all is refused.
  const vtkIdType points = mesh->GetPoints() != nullptr ? mesh->GetNumberOfPoints() : 0;
  const std::pair<vtkCellArray*, const char*> arrays[] = {{mesh->GetVerts(), "顶点单元"},
                                                          {mesh->GetLines(), "线单元"},
                                                          {mesh->GetPolys(), "多边形"},
                                                          {mesh->GetStrips(), "三角带"}};
  for (const auto& [cells, kind] : arrays)
  {
    if (std::optional<std::string> problem = CheckCells(cells, points, kind))
    {
      return problem;
    }
  }
  return std::nullopt;
}

} // namespace emw
