// Writes the inputs of the Linux and Windows comparison into a folder:
//   emw_comparison_models DIR
// torus-ascii.stl, torus-binary.stl, part-colours.ply (ASCII, a colour per vertex) and
// scan-texture.obj (a texture coordinate per vertex). PLY and OBJ are written here by hand, so
// that the files hold exactly the properties the comparison is about.
#include "ModelGenerators.h"

#include <vtkCellArray.h>
#include <vtkCellArrayIterator.h>
#include <vtkPolyData.h>

#include <fstream>
#include <iostream>
#include <string>

namespace
{

// Writes points in id order, so the mesh's zero-based point ids serve directly as PLY vertex
// indices. The header's counts must equal the number of vertex and face lines that follow.
bool WriteColouredPly(vtkPolyData* mesh, const std::string& path)
{
  // Binary mode stops Windows from turning each newline into CR LF, so line endings are the same
  // on both systems.
  std::ofstream out(path, std::ios::binary);
  out << "ply\nformat ascii 1.0\nelement vertex " << mesh->GetNumberOfPoints()
      << "\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\n"
         "element face "
      << mesh->GetPolys()->GetNumberOfCells() << "\nproperty list uchar int vertex_indices\n"
      << "end_header\n";
  // Nine significant digits are enough to restore a 32-bit float exactly, the type the header
  // declares.
  out.precision(9);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    const double* p = mesh->GetPoint(i);
    // Colours follow from the point id alone and wrap to fit a uchar: point 40 gets 24, 8, 136.
    out << p[0] << ' ' << p[1] << ' ' << p[2] << ' ' << (i * 7) % 256 << ' ' << (i * 13) % 256
        << ' ' << (i * 29) % 256 << '\n';
  }
  auto cells = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell())
  {
    vtkIdType size;
    const vtkIdType* ids;
    cells->GetCurrentCell(size, ids);
    out << size;
    for (vtkIdType k = 0; k < size; ++k)
    {
      out << ' ' << ids[k];
    }
    out << '\n';
  }
  // A failed open or write leaves the stream in a failed state, so one test here covers the steps
  // before it.
  return static_cast<bool>(out);
}

bool WriteTexturedObj(vtkPolyData* mesh, const std::string& path)
{
  std::ofstream out(path, std::ios::binary);
  out.precision(9);
  double bounds[6];
  mesh->GetBounds(bounds);
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    const double* p = mesh->GetPoint(i);
    out << "v " << p[0] << ' ' << p[1] << ' ' << p[2] << '\n';
  }
  for (vtkIdType i = 0; i < mesh->GetNumberOfPoints(); ++i)
  {
    const double* p = mesh->GetPoint(i);
    // Maps x and y onto 0..1 across the bounding box: with x from -2 to 2, x = 1 gives 0.75. The
    // mesh must have a non-zero extent in both x and y.
    out << "vt " << (p[0] - bounds[0]) / (bounds[1] - bounds[0]) << ' '
        << (p[1] - bounds[2]) / (bounds[3] - bounds[2]) << '\n';
  }
  auto cells = vtk::TakeSmartPointer(mesh->GetPolys()->NewIterator());
  for (cells->GoToFirstCell(); !cells->IsDoneWithTraversal(); cells->GoToNextCell())
  {
    vtkIdType size;
    const vtkIdType* ids;
    cells->GetCurrentCell(size, ids);
    out << 'f';
    for (vtkIdType k = 0; k < size; ++k)
    {
      // OBJ counts from 1, and one vt line was written per point in the same order, so both
      // indices are equal: points 0, 1, 2 become "f 1/1 2/2 3/3".
      out << ' ' << ids[k] + 1 << '/' << ids[k] + 1;
    }
    out << '\n';
  }
  return static_cast<bool>(out);
}

} // namespace

int main(int argc, char** argv)
{
  if (argc != 2)
  {
    std::cerr << "usage: emw_comparison_models DIR\n";
    return 2;
  }
  const std::string dir = argv[1];
  const auto torus = emwtest::MakeBumpyTorus(120, 60);
  // Both STL files come from the same torus, so they differ in encoding only. The chain stops at
  // the first failed write, leaving later files unwritten.
  const bool ok = emwtest::WriteStl(torus, dir + "/torus-ascii.stl", false) &&
                  emwtest::WriteStl(torus, dir + "/torus-binary.stl", true) &&
                  WriteColouredPly(emwtest::MakeCylinderPart(96, 80), dir + "/part-colours.ply") &&
                  WriteTexturedObj(emwtest::MakeTerrainScan(90, 90), dir + "/scan-texture.obj");
  if (!ok)
  {
    std::cerr << "emw_comparison_models: could not write into " << dir << "\n";
    return 1;
  }
  return 0;
}
