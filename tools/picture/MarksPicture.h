// The picture of a model's marks: the model with its marks, their fans and groups coloured,
// a close view of each mark, and the groups' vote agreement as a bar chart beside them.
#ifndef EMWATERMARK_TOOLS_MARKSPICTURE_H
#define EMWATERMARK_TOOLS_MARKSPICTURE_H

#include "MarkColouring.h"

#include <array>
#include <string>
#include <vector>

class vtkPolyData;

namespace emwpic
{

constexpr int kPictureWidth = 1600;
constexpr int kPictureHeight = 1000;

// A part of the picture in pixels, counted from its bottom left corner.
struct PixelRect
{
  int x = 0, y = 0, width = 0, height = 0;
};

// The whole model (left, above the chart), the close views (right, top to bottom) and the chart.
PixelRect OverviewRect();
PixelRect CloseUpRect(int index);
PixelRect ChartRect();

// A perspective camera; viewAngle is the vertical one, in degrees.
struct CameraPose
{
  std::array<double, 3> position{}, focalPoint{}, viewUp{};
  double viewAngle = 30.0;
};

// The marks with each normal turned to the side from which the mesh does not hide the mark,
// where one side is clear and the other is not.
std::vector<emcli::ShownMark> FacingMarks(vtkPolyData* mesh,
                                          const std::vector<emcli::ShownMark>& marks);

// Looks at the whole model from the side its shown marks face (their summed normals, or the
// first one's when those cancel; FacingMarks' normals), a little from above; from a fixed slant
// when none is shown.
CameraPose OverviewCamera(vtkPolyData* mesh, const std::vector<emcli::ShownMark>& marks);
// Looks straight down the mark's normal at its groups.
CameraPose CloseUpCamera(const emcli::ShownMark& mark);

// Per group, the majority's share of the pooled votes (0 for a group without votes); empty
// when no marks were read.
std::vector<double> GroupAgreement(const emw::WatermarkReading& reading);

// Renders the picture offscreen into a PNG file. False when it cannot be written.
bool WriteMarksPicture(const emcli::MarkedModel& model, const std::string& path);

} // namespace emwpic

#endif
