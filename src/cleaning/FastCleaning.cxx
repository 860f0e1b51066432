#include "cleaning/FastCleaning.h"

#include "cleaning/PointMerging.h"
#include "mesh/CellAndPointArrays.h"
#include "platform/WorkerThreads.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDoubleArray.h>
#include <vtkFloatArray.h>
#include <vtkIdList.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

namespace emw
{
namespace
{

// The filter's tolerance is zero times the bounding box's diagonal: zero while that is finite.
// The box leaves NaN out, and the filter's exact merging never joins a point with a NaN
// coordinate to another, as FindFirstEqualPoints does not: NaN and huge values are no reason to
// leave a mesh to the filter, whose point bins collapse when one huge coordinate stretches the
// box. An infinity, or a box too large for its diagonal, is.
template <typename T> bool ToleranceIsZero(const T* xyz, int64_t points)
{
  std::mutex mutex;
  double low[3] = {std::numeric_limits<double>::infinity(), low[0], low[0]};
  double high[3] = {-low[0], -low[0], -low[0]};
  ParallelFor(points, 1 << 15,
              [&](int64_t begin, int64_t end)
              {
                double lo[3] = {low[0], low[0], low[0]}, hi[3] = {high[0], high[0], high[0]};
                for (int64_t i = begin; i < end; ++i)
                {
                  for (int axis = 0; axis < 3; ++axis)
                  {
                    const double value = static_cast<double>(xyz[3 * i + axis]);
                    if (!std::isnan(value))
                    {
                      lo[axis] = std::min(lo[axis], value);
                      hi[axis] = std::max(hi[axis], value);
                    }
                  }
                }
                const std::lock_guard<std::mutex> lock(mutex);
                for (int axis = 0; axis < 3; ++axis)
                {
                  low[axis] = std::min(low[axis], lo[axis]);
                  high[axis] = std::max(high[axis], hi[axis]);
                }
              });
  double squared = 0;
  for (int axis = 0; axis < 3; ++axis)
  {
    if (std::isinf(low[axis]) || std::isinf(high[axis]))
    {
      // An infinite coordinate, or (both ends still at their start) only NaN on this axis.
      if (low[axis] > high[axis])
      {
        continue;
      }
      return false;
    }
    squared += (high[axis] - low[axis]) * (high[axis] - low[axis]);
  }
  return std::isfinite(squared);
}

// The cells of one kind as they come out of the filter, in their final order.
struct CellList
{
  std::vector<int64_t> offsets{0};
  std::vector<int64_t> connectivity;
  std::vector<vtkIdType> sources; // the input cell each came from

  void Add(const int64_t* ids, int64_t count, vtkIdType source)
  {
    connectivity.insert(connectivity.end(), ids, ids + count);
    offsets.push_back(static_cast<int64_t>(connectivity.size()));
    sources.push_back(source);
  }
};

template <typename Id> vtkSmartPointer<vtkCellArray> MakeCells(const CellList& list)
{
  using Array = std::conditional_t<sizeof(Id) == 4, vtkTypeInt32Array, vtkTypeInt64Array>;
  vtkNew<Array> offsets, connectivity;
  offsets->SetNumberOfValues(static_cast<vtkIdType>(list.offsets.size()));
  connectivity->SetNumberOfValues(static_cast<vtkIdType>(list.connectivity.size()));
  std::copy(list.offsets.begin(), list.offsets.end(), offsets->GetPointer(0));
  std::copy(list.connectivity.begin(), list.connectivity.end(), connectivity->GetPointer(0));
  auto cells = vtkSmartPointer<vtkCellArray>::New();
  cells->SetData(offsets, connectivity);
  return cells;
}

template <typename T>
vtkSmartPointer<vtkPolyData> Clean(vtkPolyData* mesh, const T* xyz, bool compactCells)
{
  const int64_t pointCount = mesh->GetNumberOfPoints();
  const std::vector<uint32_t> first = FindFirstEqualPoints(xyz, pointCount);

  // Output ids in the order the polygons first name a point of each group of equal points;
  // the first point named stands for its group, with its coordinates and its data.
  std::vector<int64_t> outId(static_cast<size_t>(pointCount), -1);
  std::vector<vtkIdType> pointSources;
  CellList verts, lines, polys;
  std::vector<int64_t> updated;
  VisitCellArrays(mesh->GetPolys(),
                  [&](const auto* offsets, const auto* connectivity, vtkIdType cellCount)
                  {
                    polys.offsets.reserve(static_cast<size_t>(cellCount) + 1);
                    polys.sources.reserve(static_cast<size_t>(cellCount));
                    polys.connectivity.reserve(static_cast<size_t>(offsets[cellCount]));
                    for (vtkIdType cell = 0; cell < cellCount; ++cell)
                    {
                      updated.clear();
                      for (auto k = offsets[cell]; k < offsets[cell + 1]; ++k)
                      {
                        const vtkIdType p = connectivity[k];
                        // The filter finds no point equal to one with a NaN coordinate, so
                        // it adds that point anew at each corner that names it.
                        const T* at = xyz + 3 * p;
                        int64_t fresh = -1;
                        int64_t& id = std::isnan(at[0]) || std::isnan(at[1]) || std::isnan(at[2])
                                          ? fresh
                                          : outId[first[static_cast<size_t>(p)]];
                        if (id < 0)
                        {
                          id = static_cast<int64_t>(pointSources.size());
                          pointSources.push_back(p);
                        }
                        if (updated.empty() || id != updated.back())
                        {
                          updated.push_back(id);
                        }
                      }
                      if (updated.size() > 2 && updated.front() == updated.back())
                      {
                        updated.pop_back();
                      }
                      const int64_t n = static_cast<int64_t>(updated.size());
                      CellList* list = n > 2 ? &polys : n == 2 ? &lines : n == 1 ? &verts : nullptr;
                      if (list != nullptr)
                      {
                        list->Add(updated.data(), n, cell);
                      }
                    }
                  });
  std::vector<int64_t>().swap(outId);

  auto cleaned = vtkSmartPointer<vtkPolyData>::New();
  const int64_t newPointCount = static_cast<int64_t>(pointSources.size());
  vtkNew<vtkPoints> points;
  points->SetDataType(mesh->GetPoints()->GetDataType());
  points->SetNumberOfPoints(newPointCount);
  T* out = static_cast<T*>(points->GetData()->GetVoidPointer(0));
  ParallelFor(newPointCount, 1 << 16,
              [&](int64_t begin, int64_t end)
              {
                for (int64_t i = begin; i < end; ++i)
                {
                  std::memcpy(out + 3 * i, xyz + 3 * pointSources[static_cast<size_t>(i)],
                              3 * sizeof(T));
                }
              });
  cleaned->SetPoints(points);

  vtkPointData* inPD = mesh->GetPointData();
  vtkPointData* outPD = cleaned->GetPointData();
  outPD->CopyAllocate(inPD, newPointCount);
  if (inPD->GetNumberOfArrays() > 0)
  {
    vtkNew<vtkIdList> from, to;
    from->SetNumberOfIds(newPointCount);
    to->SetNumberOfIds(newPointCount);
    for (int64_t i = 0; i < newPointCount; ++i)
    {
      from->SetId(i, pointSources[static_cast<size_t>(i)]);
      to->SetId(i, i);
    }
    outPD->CopyData(inPD, from, to);
  }

  // Cell data follows the cells: vertices, then lines, then polygons.
  vtkCellData* inCD = mesh->GetCellData();
  vtkCellData* outCD = cleaned->GetCellData();
  outCD->CopyAllOn(vtkDataSetAttributes::COPYTUPLE);
  const vtkIdType cellCount =
      static_cast<vtkIdType>(verts.sources.size() + lines.sources.size() + polys.sources.size());
  outCD->CopyAllocate(inCD, cellCount);
  if (inCD->GetNumberOfArrays() > 0)
  {
    vtkNew<vtkIdList> from, to;
    from->SetNumberOfIds(cellCount);
    to->SetNumberOfIds(cellCount);
    vtkIdType at = 0;
    for (const CellList* list : {&verts, &lines, &polys})
    {
      for (vtkIdType source : list->sources)
      {
        from->SetId(at, source);
        to->SetId(at, at);
        ++at;
      }
    }
    outCD->CopyData(inCD, from, to);
  }

  // 32-bit ids hold every id and offset when the input's connectivity and points fit.
  const bool narrow =
      compactCells &&
      polys.connectivity.size() + lines.connectivity.size() + verts.connectivity.size() <=
          static_cast<size_t>(std::numeric_limits<int32_t>::max()) &&
      newPointCount <= std::numeric_limits<int32_t>::max();
  const auto make = [narrow](const CellList& list)
  { return narrow ? MakeCells<int32_t>(list) : MakeCells<int64_t>(list); };
  if (!verts.sources.empty())
  {
    cleaned->SetVerts(make(verts));
  }
  if (!lines.sources.empty())
  {
    cleaned->SetLines(make(lines));
  }
  cleaned->SetPolys(make(polys));
  return cleaned;
}

bool HasGlobalIds(vtkDataSetAttributes* data)
{
  return data->GetGlobalIds() != nullptr;
}

} // namespace

vtkSmartPointer<vtkPolyData> CleanPolygonsFast(vtkPolyData* mesh, bool compactCells)
{
  vtkPoints* points = mesh != nullptr ? mesh->GetPoints() : nullptr;
  if (points == nullptr || mesh->GetNumberOfPoints() < 1 ||
      mesh->GetNumberOfPoints() >= static_cast<vtkIdType>(std::numeric_limits<uint32_t>::max()) ||
      mesh->GetNumberOfVerts() > 0 || mesh->GetNumberOfLines() > 0 ||
      mesh->GetNumberOfStrips() > 0 || mesh->GetNumberOfPolys() < 1 ||
      HasGlobalIds(mesh->GetPointData()))
  {
    return nullptr;
  }
  const int64_t count = mesh->GetNumberOfPoints();
  if (auto* floats = vtkFloatArray::FastDownCast(points->GetData()))
  {
    if (floats->GetNumberOfComponents() == 3 && ToleranceIsZero(floats->GetPointer(0), count))
    {
      return Clean(mesh, floats->GetPointer(0), compactCells);
    }
  }
  else if (auto* doubles = vtkDoubleArray::FastDownCast(points->GetData()))
  {
    if (doubles->GetNumberOfComponents() == 3 && ToleranceIsZero(doubles->GetPointer(0), count))
    {
      return Clean(mesh, doubles->GetPointer(0), compactCells);
    }
  }
  return nullptr;
}

} // namespace emw
