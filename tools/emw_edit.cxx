// emw_edit: the edits of a mesh editor that a trace must see through, on model files.
//
//   emw_edit decimate-quadric PERCENT IN OUT   edge collapse down to PERCENT % of the triangles
//   emw_edit decimate-pro PERCENT IN OUT       vertex removal down to PERCENT %
//   emw_edit smooth STEPS IN OUT               Laplacian smoothing
//   emw_edit invert IN OUT                     every triangle (a, b, c) written as (b, a, c)
//   emw_edit crop-lower IN OUT                 the half below the box's middle kept
//   emw_edit crop-upper IN OUT                 the half above it kept
//   emw_edit convert IN OUT                    read, cleaned and written (points shared)
//
// Models are read and cleaned as the library reads them and written with the library's
// writer for the output's format (PLY binary). Only points and triangles are written.
#include "EditAttacks.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"

#include <vtkPolyData.h>

#include <cstdlib>
#include <iostream>
#include <string>

namespace
{

int Usage()
{
  std::cerr << "usage: emw_edit decimate-quadric|decimate-pro PERCENT IN OUT\n"
               "       emw_edit smooth STEPS IN OUT\n"
               "       emw_edit invert|crop-lower|crop-upper|convert IN OUT\n";
  return 2;
}

} // namespace

int main(int argc, char** argv)
{
  if (argc < 4)
  {
    return Usage();
  }
  const std::string edit = argv[1];
  const bool withValue = edit == "decimate-quadric" || edit == "decimate-pro" || edit == "smooth";
  if (argc != (withValue ? 5 : 4))
  {
    return Usage();
  }
  const std::string in = argv[withValue ? 3 : 2], out = argv[withValue ? 4 : 3];
  const double value = withValue ? std::atof(argv[2]) : 0.0;
  const auto inFormat = emw::FormatFromPath(in);
  const auto outFormat = emw::FormatFromPath(out);
  if (!inFormat || !outFormat)
  {
    std::cerr << "emw_edit: the paths must end in stl, ply or obj\n";
    return 2;
  }
  vtkSmartPointer<vtkPolyData> mesh = emw::ReadCleanModel(in, *inFormat).mesh;
  if (mesh->GetNumberOfPolys() == 0)
  {
    std::cerr << "emw_edit: " << in << ": no triangles read\n";
    return 1;
  }
  vtkSmartPointer<vtkPolyData> edited;
  if (edit == "decimate-quadric")
  {
    edited = emwtools::DecimateQuadric(mesh, value);
  }
  else if (edit == "decimate-pro")
  {
    edited = emwtools::DecimatePro(mesh, value);
  }
  else if (edit == "smooth")
  {
    edited = emwtools::SmoothLaplacian(mesh, static_cast<int>(value));
  }
  else if (edit == "invert")
  {
    edited = emwtools::InvertFaces(mesh);
  }
  else if (edit == "convert")
  {
    edited = mesh;
  }
  else if (edit == "crop-lower" || edit == "crop-upper")
  {
    edited = emwtools::CropHalf(mesh, edit == "crop-lower");
  }
  else
  {
    return Usage();
  }
  if (!emw::WriteModel(edited, *outFormat, out))
  {
    std::cerr << "emw_edit: could not write " << out << "\n";
    return 1;
  }
  return 0;
}
