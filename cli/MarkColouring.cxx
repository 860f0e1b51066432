/*
 * Turns a watermark reading into one role per polygon, the roles into face colours, and the
 * coloured surface into a binary PLY. ReadMarkedModel runs the chain from a file: it reads the
 * mesh, extracts the watermark and hands both to ColourMarks, whose roles FaceColours later
 * translates. What ties the steps together is the polygon index: roles, colour tuples and the
 * polygons of the written surface all follow the mesh's polygon order. ColourMarks must build the
 * mesh's links before the helpers ask which cells touch a point.
 */
#include "MarkColouring.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "embedding/TriangleGroups.h"
#include "extraction/WatermarkExtraction.h"
#include "io/ModelReading.h"
#include "io/ply/PlyOutputCheck.h"
#include "marks/Fan.h"
#include "marks/Valences.h"
#include "platform/TemporaryFiles.h"

#include <vtkCallbackCommand.h>
#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkCommand.h>
#include <vtkIdList.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPLYWriter.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace emcli
{
namespace
{

std::array<double, 3> Centroid(vtkPolyData* mesh, vtkIdType polygon)
{
  // corners points into the cell array's own storage or a reused buffer, so it is read at once and
  // not kept.
  const vtkIdType* corners = nullptr;
  vtkIdType size = 0;
  mesh->GetPolys()->GetCellAtId(polygon, size, corners);
  std::array<double, 3> c{};
  for (vtkIdType k = 0; k < std::min<vtkIdType>(size, 3); ++k)
  {
    double p[3];
    mesh->GetPoint(corners[k], p);
    c[0] += p[0] / 3.0;
    c[1] += p[1] / 3.0;
    c[2] += p[2] / 3.0;
  }
  return c;
}

// The mark's triangles by polygon index (the cells around it that are polygons), each with its
// first three corners (copied: compact cell storage hands them out in a buffer it reuses).
struct AroundMark
{
  vtkIdType polygon;
  std::array<vtkIdType, 3> corners;
};

// Needs the mesh's links, which ColourMarks builds first. Cell ids are shifted to polygon indices:
// with 2 vertices and 3 lines, cell 7 is polygon 2. A negative result is a vertex or line, one
// past the polygon count a strip; both are skipped.
std::vector<AroundMark> TrianglesAround(vtkPolyData* mesh, vtkIdType mark)
{
  // Polygons come after the vertices and lines in the mesh's cell ids.
  const vtkIdType firstPolygon = mesh->GetNumberOfVerts() + mesh->GetNumberOfLines();
  const vtkIdType polygonCount = mesh->GetNumberOfPolys();
  vtkNew<vtkIdList> cells;
  mesh->GetPointCells(mark, cells);
  std::vector<AroundMark> around;
  for (vtkIdType i = 0; i < cells->GetNumberOfIds(); ++i)
  {
    const vtkIdType polygon = cells->GetId(i) - firstPolygon;
    if (polygon < 0 || polygon >= polygonCount)
    {
      continue;
    }
    vtkIdType size = 0;
    const vtkIdType* corners = nullptr;
    mesh->GetPolys()->GetCellAtId(polygon, size, corners);
    if (size >= 3)
    {
      around.push_back({polygon, {corners[0], corners[1], corners[2]}});
    }
  }
  return around;
}

// Each cross product is as long as twice its triangle's area, so the plain sum weights large
// triangles more. Normalize returns the length from before scaling: zero means no triangles, or
// normals that cancel, and then a zero vector is returned.
std::array<double, 3> MarkNormal(vtkPolyData* mesh, const std::vector<AroundMark>& around)
{
  double sum[3] = {0.0, 0.0, 0.0};
  for (const AroundMark& t : around)
  {
    double a[3], b[3], c[3], ab[3], ac[3], n[3];
    mesh->GetPoint(t.corners[0], a);
    mesh->GetPoint(t.corners[1], b);
    mesh->GetPoint(t.corners[2], c);
    vtkMath::Subtract(b, a, ab);
    vtkMath::Subtract(c, a, ac);
    vtkMath::Cross(ab, ac, n);
    vtkMath::Add(sum, n, sum);
  }
  if (vtkMath::Normalize(sum) == 0.0)
  {
    return {0.0, 0.0, 0.0};
  }
  return {sum[0], sum[1], sum[2]};
}

} // namespace

// The group is clamped, then spread over the hue: group 0 gives 0.66 (blue), and the last group
// 0.66 - 0.52 = 0.14 (yellow). Rounding keeps the strongest channel at 0.95 * 255 = 242.25, that
// is 242, within a byte.
Rgb GroupColour(int group)
{
  const double t = static_cast<double>(std::clamp(group, 0, emw::kGroupCount - 1)) /
                   static_cast<double>(emw::kGroupCount - 1);
  double rgb[3];
  vtkMath::HSVToRGB(0.66 - 0.52 * t, 0.85, 0.95, rgb, rgb + 1, rgb + 2);
  return {static_cast<unsigned char>(std::lround(rgb[0] * 255.0)),
          static_cast<unsigned char>(std::lround(rgb[1] * 255.0)),
          static_cast<unsigned char>(std::lround(rgb[2] * 255.0))};
}

// The fan is tested first because its role is negative too; other negative roles are plain.
Rgb RoleColour(int role)
{
  if (role == kFanTriangle)
  {
    return kFanColour;
  }
  return role >= 0 ? GroupColour(role) : kPlainColour;
}

MarkColouring ColourMarks(vtkPolyData* mesh, const emw::WatermarkReading& reading)
{
  MarkColouring colouring;
  colouring.roles.assign(static_cast<size_t>(mesh->GetNumberOfPolys()), kPlainTriangle);
  if (reading.verdict == emw::ExtractionVerdict::NotFound)
  {
    return colouring;
  }
  // GroupTrianglesByDistance and TrianglesAround come after this, as point-to-cell queries need
  // the links.
  mesh->BuildLinks();
  for (const emw::MarkReading& mark : reading.marks)
  {
    ShownMark shown;
    shown.pointId = mark.pointId;
    shown.position = mark.position;
    const emw::TriangleGroups groups =
        emw::GroupTrianglesByDistance(mesh, mark.pointId, emw::kGroupSize, emw::kGroupCount);
    for (size_t g = 0; g < groups.size(); ++g)
    {
      for (vtkIdType polygon : groups[g])
      {
        // A plain overwrite: where the groups of two marks overlap, the mark later in the reading
        // wins.
        colouring.roles[static_cast<size_t>(polygon)] = static_cast<int>(g);
        const std::array<double, 3> c = Centroid(mesh, polygon);
        shown.reach =
            std::max(shown.reach,
                     std::sqrt(vtkMath::Distance2BetweenPoints(c.data(), mark.position.data())));
      }
    }
    shown.normal = MarkNormal(mesh, TrianglesAround(mesh, mark.pointId));
    colouring.marks.push_back(shown);
  }
  // The fans last, so that no other mark's groups cover them.
  const std::vector<int> valences = emw::ComputeValences(mesh);
  for (const emw::MarkReading& mark : reading.marks)
  {
    const std::vector<vtkIdType> fan = emw::FanPoints(mesh, mark.pointId, valences);
    for (const AroundMark& t : TrianglesAround(mesh, mark.pointId))
    {
      for (vtkIdType corner : t.corners)
      {
        // One corner among the fan points is enough to make the triangle part of the fan.
        if (std::find(fan.begin(), fan.end(), corner) != fan.end())
        {
          colouring.roles[static_cast<size_t>(t.polygon)] = kFanTriangle;
        }
      }
    }
  }
  return colouring;
}

// Tuple i is the colour of polygon i. The array's name must stay the one WriteMarksPly gives the
// writer, or the faces lose their colours.
vtkSmartPointer<vtkUnsignedCharArray> FaceColours(const MarkColouring& colouring)
{
  auto colours = vtkSmartPointer<vtkUnsignedCharArray>::New();
  colours->SetName("RGB");
  colours->SetNumberOfComponents(3);
  colours->SetNumberOfTuples(static_cast<vtkIdType>(colouring.roles.size()));
  for (size_t i = 0; i < colouring.roles.size(); ++i)
  {
    const Rgb rgb = RoleColour(colouring.roles[i]);
    for (int k = 0; k < 3; ++k)
    {
      colours->SetTypedComponent(static_cast<vtkIdType>(i), k, rgb[static_cast<size_t>(k)]);
    }
  }
  return colours;
}

// Points and polygons are shared with the mesh, not copied. Vertices, lines and strips are left
// out, so that cell i of the surface is polygon i and takes colour i.
vtkSmartPointer<vtkPolyData> ColouredSurface(vtkPolyData* mesh, const MarkColouring& colouring)
{
  auto surface = vtkSmartPointer<vtkPolyData>::New();
  surface->SetPoints(mesh->GetPoints());
  surface->SetPolys(mesh->GetPolys());
  surface->GetCellData()->SetScalars(FaceColours(colouring));
  return surface;
}

bool WriteMarksPly(vtkPolyData* mesh, const MarkColouring& colouring, const std::string& path)
{
  // Into a temporary beside the file, renamed into place only when complete: a full disk
  // leaves nothing, and a device or FIFO at path is never written to or replaced.
  if (emw::IsNonRegularFile(path))
  {
    return false;
  }
  emw::TemporaryFile temporary(path, ".ply"); // the writer appends ".ply" to any other name
  if (!temporary.Created())
  {
    return false;
  }
  vtkNew<vtkPLYWriter> writer;
  writer->SetInputData(ColouredSurface(mesh, colouring));
  writer->SetFileName(temporary.Path().c_str());
  writer->SetFileTypeToBinary();
  writer->SetArrayName("RGB");
  writer->SetColorModeToDefault();
  // The writer reports a file it cannot open only through its error event, and a short write
  // not at all: the file is checked against its own header.
  bool failed = false;
  vtkNew<vtkCallbackCommand> onError;
  // The callback sets this local through the pointer. With an observer on the error event, VTK
  // also no longer prints the error itself.
  onError->SetClientData(&failed);
  onError->SetCallback([](vtkObject*, unsigned long, void* failedFlag, void*)
                       { *static_cast<bool*>(failedFlag) = true; });
  writer->AddObserver(vtkCommand::ErrorEvent, onError);
  // The order matters: the rename comes last, so the target is replaced only after the write, the
  // error checks and the completeness check have passed.
  return writer->Write() == 1 && writer->GetErrorCode() == 0 && !failed &&
         emw::IsCompleteBinaryPly(temporary.Path()) && temporary.RenameOverTarget();
}

// Callers must test status before using mesh: with an unknown extension it is still null, and with
// no polygons it is empty and neither reading nor colouring is filled.
MarkedModel ReadMarkedModel(const std::string& path)
{
  MarkedModel model;
  const std::optional<emw::ModelFormat> format = emw::FormatFromPath(path);
  if (!format)
  {
    model.status = EMWATERMARK_BAD_INPUT_PATH;
    return model;
  }
  model.mesh = emw::ReadModelToExtract(path, *format).mesh;
  if (model.mesh->GetNumberOfPolys() == 0)
  {
    model.status = EMWATERMARK_TOO_FEW_POINTS;
    return model;
  }
  model.reading = emw::ExtractWatermark(model.mesh);
  model.colouring = ColourMarks(model.mesh, model.reading);
  return model;
}

} // namespace emcli
