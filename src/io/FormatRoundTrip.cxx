/*
 * Builds in memory the mesh a format's file would give back, without writing one. RoundTripOf
 * holds what differs between formats, and ReadBackAsWritten applies it in order: the cells kept,
 * the reader's own merging, then the cleaning.
 */
#include "io/FormatRoundTrip.h"

#include <vtkCleanPolyData.h>
#include <vtkNew.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

namespace emw
{

FormatRoundTrip RoundTripOf(ModelFormat format)
{
  FormatRoundTrip roundTrip;
  switch (format)
  {
  case ModelFormat::Obj:
    roundTrip.keepsVertsAndLines = true;
    roundTrip.cleaningToExtract = CleaningPath::KeepCellCornersWhereJoined;
    break;
  case ModelFormat::Ply:
    roundTrip.cleaningToExtract = CleaningPath::KeepCellCornersWhereJoined;
    break;
  case ModelFormat::Stl:
    roundTrip.readerMergesPoints = true;
    break;
  }
  return roundTrip;
}

vtkSmartPointer<vtkPolyData> ReadBackAsWritten(vtkPolyData* mesh, vtkPoints* points,
                                               ModelFormat format, bool merge)
{
  const FormatRoundTrip roundTrip = RoundTripOf(format);
  auto written = vtkSmartPointer<vtkPolyData>::New();
  written->SetPoints(points);
  written->SetPolys(mesh->GetPolys());
  written->SetStrips(mesh->GetStrips());
  if (roundTrip.keepsVertsAndLines)
  {
    written->SetLines(mesh->GetLines());
    written->SetVerts(mesh->GetVerts());
  }
  if (!merge)
  {
    // Unmerged, each point keeps its id in points, and the cell arrays are still those of mesh, so
    // they must not be edited through the result.
    return written;
  }
  if (roundTrip.readerMergesPoints)
  {
    vtkNew<vtkCleanPolyData> reader;
    reader->SetInputData(written);
    // A triangle whose corners merge to (4, 4, 7) is dropped; left on, it would stay as a line.
    reader->ConvertPolysToLinesOff();
    reader->Update();
    written = reader->GetOutput();
  }
  return CleanMesh(written, CleaningChoice{roundTrip.cleaningToExtract, false});
}

} // namespace emw
