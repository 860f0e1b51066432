// What a picture of the marks shows: which triangles of the cleaned mesh are a mark's fan and
// which fall in each of the groups around it, the colour of each, and the same colouring
// written as a PLY with one colour per face.
#ifndef EMWATERMARK_CLI_MARKCOLOURING_H
#define EMWATERMARK_CLI_MARKCOLOURING_H

#include "extraction/WatermarkReading.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtkType.h>

#include <array>
#include <string>
#include <vector>

class vtkUnsignedCharArray;

namespace emcli
{

// The role of a triangle: a group index 0..37, or one of these.
constexpr int kPlainTriangle = -1;
constexpr int kFanTriangle = -2;

using Rgb = std::array<unsigned char, 3>;

// Colours the groups' ramp (blue through green to yellow) leaves free.
constexpr Rgb kPlainColour{200, 200, 200};
constexpr Rgb kFanColour{255, 0, 255};
constexpr Rgb kMarkColour{255, 0, 0};

// Group 0 (nearest the mark) blue, group 37 yellow.
Rgb GroupColour(int group);
Rgb RoleColour(int role);

struct ShownMark
{
  vtkIdType pointId = -1;
  std::array<double, 3> position{};
  std::array<double, 3> normal{}; // of the mark's triangles, area-weighted; zero when degenerate
  double reach = 0.0;             // distance from the mark to its farthest grouped centroid
};

struct MarkColouring
{
  std::vector<int> roles;       // per polygon of the mesh
  std::vector<ShownMark> marks; // the marks shown: those of a reading with evidence of marks
};

// The roles of a cleaned mesh's polygons for a reading of it. Nothing is marked when the
// reading found no evidence of marks. The groups are the reading's: the 38 x 30 triangles
// nearest each mark (a triangle in the groups of several marks shows the later mark's group);
// the fan's triangles, the mark's triangles on its fan points, show the fan over any group.
// The mesh's links are built.
MarkColouring ColourMarks(vtkPolyData* mesh, const emw::WatermarkReading& reading);

// One RGB tuple per polygon, named "RGB".
vtkSmartPointer<vtkUnsignedCharArray> FaceColours(const MarkColouring& colouring);

// The mesh's points and polygons, in their order, with the face colours as cell data.
vtkSmartPointer<vtkPolyData> ColouredSurface(vtkPolyData* mesh, const MarkColouring& colouring);

// Writes the coloured surface as a binary PLY (red, green, blue per face). False, with nothing
// left at path, when it cannot be written whole, or when path is a device, FIFO or folder.
bool WriteMarksPly(vtkPolyData* mesh, const MarkColouring& colouring, const std::string& path);

struct MarkedModel
{
  int status = 0; // 0, or the reading failure of ReadWatermarkOfModel
  vtkSmartPointer<vtkPolyData> mesh;
  emw::WatermarkReading reading;
  MarkColouring colouring;
};

// Reads and cleans the model as extraction does, reads its watermark and colours its marks.
MarkedModel ReadMarkedModel(const std::string& path);

} // namespace emcli

#endif
