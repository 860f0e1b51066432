/*
 * Draws one PNG from a marked model: a whole-model view above a bar chart on the left, and a
 * column of close-ups of single marks on the right. Each panel is a renderer with its own viewport
 * in one off-screen window, and the rect functions alone decide where it lies. Mark normals are
 * first turned to their unhidden side, and the cameras are then derived from those normals, so
 * that step has to come before any aiming. The window is rendered once, after the last panel is
 * added, then read back as pixels and written.
 */
#include "MarksPicture.h"

#include "WatermarkLayout.h"

#include <vtkActor.h>
#include <vtkAxis.h>
#include <vtkCamera.h>
#include <vtkChartXY.h>
#include <vtkContextActor.h>
#include <vtkContextScene.h>
#include <vtkFloatArray.h>
#include <vtkLookupTable.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkPNGWriter.h>
#include <vtkPlotBar.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkSphereSource.h>
#include <vtkStaticCellLocator.h>
#include <vtkTable.h>
#include <vtkTextActor.h>
#include <vtkTextProperty.h>
#include <vtkWindowToImageFilter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace emwpic
{
namespace
{

// These two cut the window: the left column has this width, and the chart takes its lowest rows.
// The overview and the close-ups get what remains of kPictureHeight and kPictureWidth, so those
// must stay larger.
constexpr int kOverviewWidth = 1040;
constexpr int kChartHeight = 300;
constexpr double kBackground[3] = {0.15, 0.16, 0.2};

using Vec = std::array<double, 3>;

// A zero vector comes back as zero, since vtkMath::Normalize leaves it alone; callers that can
// meet one test for it themselves.
Vec Normalized(Vec v)
{
  vtkMath::Normalize(v.data());
  return v;
}

// A unit vector across direction d: the world axis least along d, with its part along d removed.
Vec Across(const Vec& d)
{
  // d must have unit length. Its smallest component is then at most 0.577, so what is left of the
  // axis is at least 0.816 long and can be normalized without trouble. On a tie the earlier axis
  // wins: d = (0, 0, 1) gives (1, 0, 0).
  int axis = 0;
  for (int k = 1; k < 3; ++k)
  {
    if (std::fabs(d[static_cast<size_t>(k)]) < std::fabs(d[static_cast<size_t>(axis)]))
    {
      axis = k;
    }
  }
  Vec a{0.0, 0.0, 0.0};
  a[static_cast<size_t>(axis)] = 1.0;
  const double along = vtkMath::Dot(a.data(), d.data());
  return Normalized({a[0] - along * d[0], a[1] - along * d[1], a[2] - along * d[2]});
}

// direction runs from the focal point towards the camera and must have unit length for distance to
// hold. The view angle keeps the default of CameraPose, which is the value the callers read to
// work out the distance.
CameraPose LookFrom(const Vec& focal, const Vec& direction, const Vec& up, double distance)
{
  CameraPose pose;
  pose.focalPoint = focal;
  for (size_t k = 0; k < 3; ++k)
  {
    pose.position[k] = focal[k] + distance * direction[k];
  }
  pose.viewUp = up;
  return pose;
}

// The mark's normal turned to the side from which nothing of the mesh hides it, when one side
// is clear and the other is not: a triangle's winding does not tell which side is outside.
Vec ClearSide(vtkStaticCellLocator* locator, const emcli::ShownMark& mark, double diagonal)
{
  // Casts a segment from the mark along n and tells whether it meets any triangle.
  auto hidden = [&](const Vec& n)
  {
    double from[3], to[3], t = 0.0, x[3], pcoords[3];
    int subId = 0;
    for (size_t k = 0; k < 3; ++k)
    {
      // The start is lifted off the surface by a thousandth of the mark's reach, or the triangles
      // at the mark itself would count as hiding it. The end lies two box diagonals away, which is
      // outside the box from any point in it.
      from[k] = mark.position[k] + 1e-3 * mark.reach * n[k];
      to[k] = mark.position[k] + 2.0 * diagonal * n[k];
    }
    return locator->IntersectWithLine(from, to, 0.0, t, x, pcoords, subId) != 0;
  };
  const Vec n = mark.normal;
  const Vec flipped{-n[0], -n[1], -n[2]};
  // The normal is flipped in one case only: its own side is blocked and the other is open. With
  // both sides open (an open sheet) or both blocked (a deep cavity) there is no evidence either
  // way, and the given normal stays.
  return hidden(n) && !hidden(flipped) ? flipped : n;
}

// Length of the bounding box diagonal, the scale for ray lengths and marker sizes: a box of 3 by 4
// by 12 gives 13.
double Diagonal(vtkPolyData* mesh)
{
  double b[6];
  mesh->GetBounds(b);
  return std::sqrt((b[1] - b[0]) * (b[1] - b[0]) + (b[3] - b[2]) * (b[3] - b[2]) +
                   (b[5] - b[4]) * (b[5] - b[4]));
}

// Viewports are fractions of the window with the origin at the lower left, so y in a PixelRect
// counts upwards. The casts keep the divisions from being done in integers.
void Place(vtkRenderer* renderer, const PixelRect& rect)
{
  renderer->SetViewport(static_cast<double>(rect.x) / kPictureWidth,
                        static_cast<double>(rect.y) / kPictureHeight,
                        static_cast<double>(rect.x + rect.width) / kPictureWidth,
                        static_cast<double>(rect.y + rect.height) / kPictureHeight);
}

void Aim(vtkRenderer* renderer, const CameraPose& pose)
{
  vtkCamera* camera = renderer->GetActiveCamera();
  camera->SetPosition(pose.position.data());
  camera->SetFocalPoint(pose.focalPoint.data());
  camera->SetViewUp(pose.viewUp.data());
  camera->SetViewAngle(pose.viewAngle);
  // The clipping range is computed from the actors the renderer already holds, so Aim has to be
  // called after they are added; otherwise parts of the model may be clipped away.
  renderer->ResetCameraClippingRange();
}

vtkSmartPointer<vtkActor> SurfaceActor(vtkPolyData* surface, bool edges)
{
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputData(surface);
  // The colours are one per triangle and are used as they stand, with no lookup table between.
  mapper->SetScalarModeToUseCellData();
  mapper->SetColorModeToDirectScalars();
  mapper->ScalarVisibilityOn();
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  if (edges)
  {
    actor->GetProperty()->EdgeVisibilityOn();
    actor->GetProperty()->SetEdgeColor(0.25, 0.25, 0.25);
  }
  return actor;
}

// The mark as a sphere in its own colour, unlit so that it shows that colour exactly.
vtkSmartPointer<vtkActor> MarkActor(const emcli::ShownMark& mark, double radius)
{
  vtkNew<vtkSphereSource> sphere;
  sphere->SetCenter(mark.position.data());
  sphere->SetRadius(radius);
  sphere->SetThetaResolution(24);
  sphere->SetPhiResolution(16);
  vtkNew<vtkPolyDataMapper> mapper;
  mapper->SetInputConnection(sphere->GetOutputPort());
  auto actor = vtkSmartPointer<vtkActor>::New();
  actor->SetMapper(mapper);
  vtkProperty* property = actor->GetProperty();
  property->SetColor(emcli::kMarkColour[0] / 255.0, emcli::kMarkColour[1] / 255.0,
                     emcli::kMarkColour[2] / 255.0);
  property->LightingOff();
  property->SetAmbient(1.0);
  property->SetDiffuse(0.0);
  property->SetSpecular(0.0);
  return actor;
}

// x and y are pixels of the whole window, not of the renderer's viewport, which is why callers add
// the origin of their rect.
vtkSmartPointer<vtkTextActor> Caption(const std::string& text, int x, int y, int size)
{
  auto caption = vtkSmartPointer<vtkTextActor>::New();
  caption->SetInput(text.c_str());
  caption->SetDisplayPosition(x, y);
  caption->GetTextProperty()->SetFontSize(size);
  caption->GetTextProperty()->SetColor(0.95, 0.95, 0.95);
  // y is the top of the text, so a caption of several lines, such as the verdict with its groups,
  // grows downwards from it.
  caption->GetTextProperty()->SetVerticalJustificationToTop();
  return caption;
}

std::string VerdictLine(const emw::WatermarkReading& reading)
{
  std::ostringstream line;
  line << emw::VerdictName(reading.verdict);
  if (reading.verdict == emw::ExtractionVerdict::Found)
  {
    char confidence[32];
    std::snprintf(confidence, sizeof confidence, "%.3f", reading.confidence);
    line << " " << reading.watermark << "   confidence " << confidence;
  }
  else
  {
    line << " (" << emw::ReasonKey(reading.reason) << ")";
  }
  if (!reading.uncertainGroups.empty())
  {
    line << "\ngroups too close to chance:";
    for (int g : reading.uncertainGroups)
    {
      line << " " << g;
    }
  }
  return line.str();
}

// The renderer joins the window before the votes are looked at, so the white panel is there even
// when only the note is shown.
void AddChart(vtkRenderWindow* window, const emw::WatermarkReading& reading)
{
  vtkNew<vtkRenderer> renderer;
  Place(renderer, ChartRect());
  renderer->SetBackground(1.0, 1.0, 1.0);
  window->AddRenderer(renderer);

  const std::vector<double> agreement = GroupAgreement(reading);
  vtkNew<vtkTable> table;
  vtkNew<vtkFloatArray> group, share, colourIndex;
  group->SetName("group");
  share->SetName("agreement");
  colourIndex->SetName("colour");
  for (size_t g = 0; g < agreement.size(); ++g)
  {
    // Groups are numbered from 1 on the axis, while the colour column keeps the index from 0 that
    // the lookup table is filled by.
    group->InsertNextValue(static_cast<float>(g + 1));
    share->InsertNextValue(static_cast<float>(agreement[g]));
    colourIndex->InsertNextValue(static_cast<float>(g));
  }
  table->AddColumn(group);
  table->AddColumn(share);
  table->AddColumn(colourIndex);

  // The bars in their groups' colours, as the groups show on the model.
  vtkNew<vtkLookupTable> colours;
  colours->SetNumberOfTableValues(emw::kGroupCount);
  // The half-unit margins put each whole index in the middle of its table entry: with N entries,
  // index g lands at g + 0.5 entries from the start, hence in entry g. A range from 0 to N - 1
  // would leave the outer indices on the edges.
  colours->SetTableRange(-0.5, emw::kGroupCount - 0.5);
  for (int g = 0; g < emw::kGroupCount; ++g)
  {
    const emcli::Rgb rgb = emcli::GroupColour(g);
    colours->SetTableValue(g, rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0);
  }

  if (agreement.empty())
  {
    // A chart without a plot draws nothing at all.
    const PixelRect r = ChartRect();
    vtkSmartPointer<vtkTextActor> note = Caption(
        "No marks were read, so there are no votes to chart", r.x + 20, r.y + r.height / 2, 18);
    note->GetTextProperty()->SetColor(0.2, 0.2, 0.2);
    renderer->AddActor2D(note);
    return;
  }
  vtkNew<vtkChartXY> chart;
  chart->SetTitle("Vote agreement per group (majority share of the votes)");
  chart->GetTitleProperties()->SetFontSize(16);
  chart->SetShowLegend(false);
  vtkPlotBar* bars = vtkPlotBar::SafeDownCast(chart->AddPlot(vtkChart::BAR));
  bars->SetInputData(table, "group", "agreement");
  bars->SetLookupTable(colours);
  bars->SelectColorArray("colour");
  bars->ScalarVisibilityOn();
  vtkAxis* bottom = chart->GetAxis(vtkAxis::BOTTOM);
  bottom->SetTitle("group");
  // Fixed axes stop the chart from fitting itself to the data. Pictures of different models can
  // then be compared bar by bar, and half a unit at each end leaves room for the first and last
  // bar.
  bottom->SetBehavior(vtkAxis::FIXED);
  bottom->SetRange(0.5, emw::kGroupCount + 0.5);
  vtkAxis* left = chart->GetAxis(vtkAxis::LEFT);
  left->SetTitle("agreement");
  left->SetBehavior(vtkAxis::FIXED);
  left->SetRange(0.0, 1.0);

  vtkNew<vtkContextActor> chartActor;
  chartActor->GetScene()->AddItem(chart);
  chartActor->GetScene()->SetRenderer(renderer);
  renderer->AddActor(chartActor);
}

} // namespace

PixelRect OverviewRect()
{
  return {0, kChartHeight, kOverviewWidth, kPictureHeight - kChartHeight};
}

// Index 0 is the top panel, though y counts upwards. The height is an integer quotient, so any
// rows left over stay empty at the bottom of the column.
PixelRect CloseUpRect(int index)
{
  const int height = kPictureHeight / emw::kReferenceCount;
  return {kOverviewWidth, kPictureHeight - (index + 1) * height, kPictureWidth - kOverviewWidth,
          height};
}

PixelRect ChartRect()
{
  return {0, 0, kOverviewWidth, kChartHeight};
}

std::vector<emcli::ShownMark> FacingMarks(vtkPolyData* mesh,
                                          const std::vector<emcli::ShownMark>& marks)
{
  // The copy keeps the order and number of marks, which WriteMarksPicture relies on when it pairs
  // them with the reading by index. Only the normals change.
  std::vector<emcli::ShownMark> facing = marks;
  if (marks.empty())
  {
    return facing;
  }
  // A bare surface sharing the mesh's points and polygons: vertex or line cells and attribute data
  // stay out of the ray test, and the mesh itself is not altered.
  vtkNew<vtkPolyData> surface;
  surface->SetPoints(mesh->GetPoints());
  surface->SetPolys(mesh->GetPolys());
  vtkNew<vtkStaticCellLocator> locator;
  locator->SetDataSet(surface);
  locator->BuildLocator();
  const double diagonal = Diagonal(mesh);
  for (emcli::ShownMark& mark : facing)
  {
    mark.normal = ClearSide(locator, mark, diagonal);
  }
  return facing;
}

CameraPose OverviewCamera(vtkPolyData* mesh, const std::vector<emcli::ShownMark>& marks)
{
  double bounds[6];
  mesh->GetBounds(bounds);
  const Vec centre{(bounds[0] + bounds[1]) / 2, (bounds[2] + bounds[3]) / 2,
                   (bounds[4] + bounds[5]) / 2};
  // The floor keeps the camera off the focal point when all points coincide.
  const double radius = std::max(0.5 * std::sqrt((bounds[1] - bounds[0]) * (bounds[1] - bounds[0]) +
                                                 (bounds[3] - bounds[2]) * (bounds[3] - bounds[2]) +
                                                 (bounds[5] - bounds[4]) * (bounds[5] - bounds[4])),
                                 1e-12);
  Vec facing{0.0, 0.0, 0.0};
  for (const emcli::ShownMark& mark : marks)
  {
    vtkMath::Add(facing.data(), mark.normal.data(), facing.data());
  }
  // Normals on opposite sides of a model can cancel: (0, 0, 1) and (0, 0, -1) sum to zero, which
  // names no side. The first mark then decides, so at least that one faces the camera.
  if (vtkMath::Norm(facing.data()) < 0.5 && !marks.empty())
  {
    facing = marks.front().normal;
  }
  // Normalize returns the length from before the call and scales in place. Zero means no marks, or
  // a first mark without a normal, and a fixed oblique view is used.
  if (vtkMath::Normalize(facing.data()) == 0.0)
  {
    facing = Normalized({0.4, -0.6, 0.7});
  }
  // A slant of about 20 degrees gives the surface's relief without hiding what faces us.
  const Vec up = Across(facing);
  // For facing = (0, 0, 1), up is (1, 0, 0) and the direction is (-0.35, 0, 1) normalized, a tilt
  // of atan 0.35, or 19.3 degrees. up is then no longer square to the view, so its part along the
  // direction is removed, giving about (0.94, 0, 0.33).
  const Vec direction =
      Normalized({facing[0] - 0.35 * up[0], facing[1] - 0.35 * up[1], facing[2] - 0.35 * up[2]});
  const double along = vtkMath::Dot(up.data(), direction.data());
  const Vec viewUp = Normalized(
      {up[0] - along * direction[0], up[1] - along * direction[1], up[2] - along * direction[2]});
  CameraPose pose;
  // The sine, not the tangent, because a whole sphere around the box must fit: the edge of the
  // view cone touches it at radius / sin(half angle). The factor adds a margin of 5 %.
  const double distance = 1.05 * radius / std::sin(vtkMath::RadiansFromDegrees(pose.viewAngle / 2));
  pose = LookFrom(centre, direction, viewUp, distance);
  return pose;
}

CameraPose CloseUpCamera(const emcli::ShownMark& mark)
{
  Vec direction = mark.normal;
  if (vtkMath::Normalize(direction.data()) == 0.0)
  {
    direction = {0.0, 0.0, 1.0};
  }
  CameraPose pose;
  const double reach = std::max(mark.reach, 1e-12);
  // Here the tangent serves, as a flat disc of the mark's reach is to fit: at the focal point half
  // the view's height is 1.15 times the reach.
  const double distance = 1.15 * reach / std::tan(vtkMath::RadiansFromDegrees(pose.viewAngle / 2));
  pose = LookFrom(mark.position, direction, Across(direction), distance);
  return pose;
}

std::vector<double> GroupAgreement(const emw::WatermarkReading& reading)
{
  std::vector<double> agreement;
  for (const emw::GroupVotes& votes : reading.pooled)
  {
    const int all = votes.zeros + votes.ones;
    // 3 zeros and 9 ones give 0.75, and a tie gives 0.5, the lowest a group with votes can have. A
    // group without votes gets 0 instead of a division by zero.
    agreement.push_back(all == 0 ? 0.0
                                 : static_cast<double>(std::max(votes.zeros, votes.ones)) / all);
  }
  return agreement;
}

bool WriteMarksPicture(const emcli::MarkedModel& model, const std::string& path)
{
  vtkNew<vtkRenderWindow> window;
  window->SetOffScreenRendering(1);
  window->SetSize(kPictureWidth, kPictureHeight);
  // Exact colours where the marks and bars are drawn.
  window->SetMultiSamples(0);

  const vtkSmartPointer<vtkPolyData> surface = emcli::ColouredSurface(model.mesh, model.colouring);
  const std::vector<emcli::ShownMark> marks = FacingMarks(model.mesh, model.colouring.marks);

  vtkNew<vtkRenderer> overview;
  Place(overview, OverviewRect());
  overview->SetBackground(kBackground[0], kBackground[1], kBackground[2]);
  overview->AddActor(SurfaceActor(surface, false));
  const double diagonal = Diagonal(model.mesh);
  for (const emcli::ShownMark& mark : marks)
  {
    // The radius follows the model's size here, but the mark's reach in the close-ups, so the
    // spheres stay readable in both.
    overview->AddActor(MarkActor(mark, 0.012 * diagonal));
  }
  const PixelRect o = OverviewRect();
  overview->AddActor2D(Caption(VerdictLine(model.reading), o.x + 12, o.y + o.height - 10, 20));
  overview->AddActor2D(Caption("red: marks   magenta: their fans   blue to yellow: groups 1 to " +
                                   std::to_string(emw::kGroupCount),
                               o.x + 12, o.y + 30, 16));
  Aim(overview, OverviewCamera(model.mesh, marks));
  window->AddRenderer(overview);

  for (int i = 0; i < emw::kReferenceCount; ++i)
  {
    vtkNew<vtkRenderer> close;
    Place(close, CloseUpRect(i));
    close->SetBackground(kBackground[0] * 0.8, kBackground[1] * 0.8, kBackground[2] * 0.8);
    // Added before the check for a mark, so a panel without one is still painted in its background
    // colour.
    window->AddRenderer(close);
    if (static_cast<size_t>(i) >= marks.size())
    {
      continue;
    }
    const emcli::ShownMark& mark = marks[static_cast<size_t>(i)];
    // Needs the reading to hold at least as many marks as the colouring, in the same order.
    const emw::MarkReading& read = model.reading.marks[static_cast<size_t>(i)];
    close->AddActor(SurfaceActor(surface, true));
    close->AddActor(MarkActor(mark, 0.025 * mark.reach));
    std::ostringstream text;
    text << "mark " << i + 1 << ": point " << read.pointId << ", valence " << read.valence
         << ", fan of " << read.fanPoints << " points" << (read.used ? "" : ", votes not used");
    const PixelRect r = CloseUpRect(i);
    close->AddActor2D(Caption(text.str(), r.x + 8, r.y + r.height - 8, 14));
    Aim(close, CloseUpCamera(mark));
  }
  AddChart(window, model.reading);

  window->Render();
  // The filter reads the pixels of the finished window, so Update must come after Render. RGB
  // leaves out the alpha channel.
  vtkNew<vtkWindowToImageFilter> image;
  image->SetInput(window);
  image->SetInputBufferTypeToRGB();
  image->ReadFrontBufferOff();
  image->Update();
  vtkNew<vtkPNGWriter> writer;
  writer->SetInputConnection(image->GetOutputPort());
  writer->SetFileName(path.c_str());
  writer->Write();
  // Write itself returns nothing; a path that cannot be opened shows only in the writer's error
  // code, which is 0 on success.
  return writer->GetErrorCode() == 0;
}

} // namespace emwpic
