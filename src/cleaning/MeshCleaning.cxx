/*
 * Cleans a mesh by the path the caller chooses. A path that depends on the mesh is settled first;
 * the standard path then tries the fast pass and falls back to VTK's filter. Only the fast-only
 * path can return null, when that pass declines the mesh.
 */
#include "cleaning/MeshCleaning.h"

#include "cleaning/CellKeepingMerge.h"
#include "cleaning/CellStorage.h"
#include "cleaning/FastCleaning.h"

#include <vtkCleanPolyData.h>
#include <vtkNew.h>

#include <utility>

namespace emw
{
namespace
{

vtkSmartPointer<vtkPolyData> CleanWithVtk(vtkPolyData* mesh)
{
  vtkNew<vtkCleanPolyData> clean;
  clean->SetInputData(mesh);
  clean->Update();
  // The smart pointer takes its own reference, so the output outlives the filter.
  vtkSmartPointer<vtkPolyData> cleaned = clean->GetOutput();
  return cleaned ? cleaned : vtkSmartPointer<vtkPolyData>::New();
}

} // namespace

vtkSmartPointer<vtkPolyData> CleanMesh(vtkSmartPointer<vtkPolyData> mesh,
                                       const CleaningChoice& choice)
{
  CleaningPath path = choice.path;
  if (path == CleaningPath::KeepCellCornersWhereJoined)
  {
    path = MergingJoinsCellCorners(mesh) ? CleaningPath::KeepCellCorners : CleaningPath::Standard;
  }
  vtkSmartPointer<vtkPolyData> cleaned;
  switch (path)
  {
  case CleaningPath::FastOnly:
    return CleanPolygonsFast(mesh, choice.compactCells);
  case CleaningPath::Standard:
    // The fast pass stores the cells compactly as it makes them.
    if ((cleaned = CleanPolygonsFast(mesh, choice.compactCells)))
    {
      return cleaned;
    }
    cleaned = CleanWithVtk(mesh);
    break;
  case CleaningPath::VtkFilter:
    cleaned = CleanWithVtk(mesh);
    break;
  case CleaningPath::KeepCellCorners:
  case CleaningPath::KeepCellCornersWhereJoined:
    cleaned = MergeKeepingCellCorners(mesh);
    break;
  }
  if (choice.compactCells)
  {
    // Gives up this function's reference first, so that a mesh the caller has handed over can be
    // freed before the 32-bit arrays are allocated.
    mesh = nullptr;
    CompactCellStorage(cleaned);
  }
  return cleaned;
}

} // namespace emw
