// emw_attack: the attacks of the robustness table, and the models it runs on.
//
//   emw_attack make KIND SIZE OUT         a generated model (terrain, grid, torus, cylinder)
//   emw_attack similarity IN OUT          rotation, uniform scaling and translation
//   emw_attack renumber IN OUT [SEED]     points renumbered at random, corner order kept
//   emw_attack shuffle IN OUT [SEED]      triangles in random order, corner order kept
//   emw_attack quantize BITS IN OUT       coordinates rounded to BITS bits over the bounding box
//   emw_attack noise PERCENT IN OUT [SEED]  uniform noise of PERCENT of the box diagonal
//   emw_attack crop IN OUT                the third of the triangles nearest one mark cut away
//   emw_attack invert meshlab|swap13 IN OUT  every triangle's orientation inverted: (b, a, c)
//                                         as MeshLab writes it, or (c, b, a)
//   emw_attack smooth STEPS IN OUT        Laplacian smoothing, uniform weights, lambda 0.5
//   emw_attack smooth-meshlab STEPS IN OUT  Laplacian smoothing as MeshLab's, boundary by itself
//   emw_attack merge FRACTION IN OUT      points within FRACTION of the box diagonal merged
//   emw_attack canonical IN OUT           every triangle's smallest point index first
//   emw_attack rotate-random IN OUT [SEED]  every triangle's corners rotated at random
//   emw_attack strip-fans IN OUT          the marks' fans merged back into one triangle each
//   emw_attack subdivide IN OUT           every triangle split into four at its edges' middles
//   emw_attack taubin IN OUT              smoothing without shrinking (windowed sinc)
//   emw_attack collude average|random-points|halves|regions|majority OUT IN1 IN2 [IN3 [IN4]]
//                                         colluders' copies combined (then canonical order:
//                                         run canonical on OUT)
//   emw_attack corners A B                how B keeps the corner order of A's triangles
//   emw_attack codeword WATERMARK         the 38-bit codeword of a watermark
//
// Models are read and cleaned as the library reads them, attacked, and written with the
// library's writer for the output's format (PLY binary). Only points and triangles are written.
#include "MeshAttacks.h"
#include "ModelGenerators.h"
#include "code/HammingCode.h"
#include "io/ModelReading.h"
#include "io/ModelWriting.h"

#include <vtkPolyData.h>

#include <cstdlib>
#include <iostream>
#include <map>
#include <string>
#include <vector>

namespace
{

int Usage()
{
  std::cerr << "usage: emw_attack make terrain|grid|torus|cylinder SIZE OUT\n"
               "       emw_attack similarity|crop IN OUT\n"
               "       emw_attack renumber|shuffle IN OUT [SEED]\n"
               "       emw_attack quantize BITS IN OUT\n"
               "       emw_attack noise PERCENT IN OUT [SEED]\n"
               "       emw_attack invert meshlab|swap13 IN OUT\n"
               "       emw_attack smooth STEPS IN OUT\n"
               "       emw_attack smooth-meshlab STEPS IN OUT\n"
               "       emw_attack merge FRACTION IN OUT\n"
               "       emw_attack canonical|strip-fans|subdivide|taubin IN OUT\n"
               "       emw_attack rotate-random IN OUT [SEED]\n"
               "       emw_attack collude average|random-points|halves|regions|majority OUT IN1 "
               "IN2 [IN3 [IN4]]\n"
               "       emw_attack corners A B\n"
               "       emw_attack codeword WATERMARK\n";
  return 2;
}

vtkSmartPointer<vtkPolyData> ReadMesh(const std::string& path)
{
  const auto format = emw::FormatFromPath(path);
  if (!format)
  {
    std::cerr << "emw_attack: " << path << ": not an STL, PLY or OBJ path\n";
    return nullptr;
  }
  vtkSmartPointer<vtkPolyData> mesh = emw::ReadCleanModel(path, *format).mesh;
  if (mesh->GetNumberOfPolys() == 0)
  {
    std::cerr << "emw_attack: " << path << ": no triangles read\n";
    return nullptr;
  }
  return mesh;
}

int Write(vtkPolyData* mesh, const std::string& path)
{
  const auto format = emw::FormatFromPath(path);
  if (mesh == nullptr || !format || !emw::WriteModel(mesh, *format, path))
  {
    std::cerr << "emw_attack: could not write " << path << "\n";
    return 1;
  }
  return 0;
}

int Make(const std::string& kind, int size, const std::string& out)
{
  vtkSmartPointer<vtkPolyData> mesh;
  if (kind == "terrain")
  {
    mesh = emwtest::MakeTerrainScan(size, size);
  }
  else if (kind == "grid")
  {
    mesh = emwtest::MakeGrid(size, size);
  }
  else if (kind == "torus")
  {
    mesh = emwtest::MakeBumpyTorus(2 * size, size);
  }
  else if (kind == "cylinder")
  {
    mesh = emwtest::MakeCylinderPart(size, size);
  }
  else
  {
    return Usage();
  }
  const auto format = emw::FormatFromPath(out);
  const bool ok = format == emw::ModelFormat::Stl   ? emwtest::WriteStl(mesh, out)
                  : format == emw::ModelFormat::Ply ? emwtest::WritePly(mesh, out)
                  : format == emw::ModelFormat::Obj ? emwtest::WriteObj(mesh, out)
                                                    : false;
  if (!ok)
  {
    std::cerr << "emw_attack: could not write " << out << "\n";
    return 1;
  }
  return 0;
}

} // namespace

int main(int argc, char** argv)
{
  const std::vector<std::string> args(argv + 1, argv + argc);
  const size_t n = args.size();
  const std::string verb = n > 0 ? args[0] : "";
  const auto seedAt = [&](size_t i)
  { return n > i ? static_cast<unsigned>(std::strtoul(args[i].c_str(), nullptr, 10)) : 42u; };
  if (verb == "make" && n == 4)
  {
    return Make(args[1], std::atoi(args[2].c_str()), args[3]);
  }
  if (verb == "codeword" && n == 2 && args[1].size() == 32)
  {
    std::cout << emw::EncodeHamming(args[1], 32) << "\n";
    return 0;
  }
  if (verb == "collude" && n >= 5 && n <= 7)
  {
    const std::map<std::string, emwtools::Collusion> modes = {
        {"average", emwtools::Collusion::Average},
        {"random-points", emwtools::Collusion::RandomPoints},
        {"halves", emwtools::Collusion::Slabs},
        {"regions", emwtools::Collusion::MarkRegions},
        {"majority", emwtools::Collusion::MajorityCorners}};
    const auto mode = modes.find(args[1]);
    if (mode == modes.end())
    {
      return Usage();
    }
    std::vector<vtkSmartPointer<vtkPolyData>> meshes;
    std::vector<vtkPolyData*> copies;
    for (size_t i = 3; i < n; ++i)
    {
      meshes.push_back(ReadMesh(args[i]));
      if (!meshes.back())
      {
        return 1;
      }
      copies.push_back(meshes.back());
    }
    vtkSmartPointer<vtkPolyData> combined = emwtools::Collude(copies, mode->second, 42);
    if (!combined)
    {
      std::cerr << "emw_attack: the copies do not share their points and triangles\n";
      return 1;
    }
    return Write(combined, args[2]);
  }
  if (verb == "corners" && n == 3)
  {
    vtkSmartPointer<vtkPolyData> a = ReadMesh(args[1]), b = ReadMesh(args[2]);
    if (!a || !b)
    {
      return 1;
    }
    const emwtools::CornerOrderComparison c = emwtools::CompareCornerOrder(a, b);
    std::cout << "same " << c.same << " rotated " << c.rotated << " reversed " << c.reversed
              << " missing " << c.missing << "\n";
    return c.rotated == 0 && c.reversed == 0 && c.missing == 0 ? 0 : 1;
  }
  const bool fromInput =
      ((verb == "similarity" || verb == "crop" || verb == "canonical" || verb == "strip-fans" ||
        verb == "subdivide" || verb == "taubin") &&
       n == 3) ||
      ((verb == "renumber" || verb == "shuffle" || verb == "rotate-random") && (n == 3 || n == 4));
  const bool withValue =
      ((verb == "quantize" || verb == "smooth" || verb == "smooth-meshlab" || verb == "merge") &&
       n == 4) ||
      (verb == "invert" && n == 4 && (args[1] == "meshlab" || args[1] == "swap13")) ||
      (verb == "noise" && (n == 4 || n == 5));
  if (!fromInput && !withValue)
  {
    return Usage();
  }
  vtkSmartPointer<vtkPolyData> mesh = ReadMesh(args[fromInput ? 1 : 2]);
  if (!mesh)
  {
    return 1;
  }
  const std::string& out = args[fromInput ? 2 : 3];
  if (verb == "similarity")
  {
    return Write(emwtools::TransformBySimilarity(mesh), out);
  }
  if (verb == "canonical")
  {
    return Write(emwtools::CanonicalCornerOrder(mesh), out);
  }
  if (verb == "rotate-random")
  {
    return Write(emwtools::RandomCornerRotation(mesh, seedAt(3)), out);
  }
  if (verb == "strip-fans")
  {
    return Write(emwtools::StripFans(mesh), out);
  }
  if (verb == "subdivide")
  {
    return Write(emwtools::SubdivideMidpoints(mesh), out);
  }
  if (verb == "taubin")
  {
    return Write(emwtools::SmoothTaubin(mesh), out);
  }
  if (verb == "renumber")
  {
    return Write(emwtools::RenumberPoints(mesh, seedAt(3)), out);
  }
  if (verb == "shuffle")
  {
    return Write(emwtools::ShuffleTriangles(mesh, seedAt(3)), out);
  }
  if (verb == "quantize")
  {
    return Write(emwtools::QuantizeCoordinates(mesh, std::atoi(args[1].c_str())), out);
  }
  if (verb == "noise")
  {
    return Write(emwtools::AddUniformNoise(mesh, std::atof(args[1].c_str()), seedAt(4)), out);
  }
  if (verb == "invert")
  {
    return Write(emwtools::InvertFaces(mesh, args[1] == "meshlab"
                                                 ? emwtools::FaceInversion::SwapFirstTwo
                                                 : emwtools::FaceInversion::SwapOuter),
                 out);
  }
  if (verb == "smooth")
  {
    return Write(emwtools::SmoothUniformLaplacian(mesh, std::atoi(args[1].c_str())), out);
  }
  if (verb == "smooth-meshlab")
  {
    return Write(emwtools::SmoothLikeMeshLab(mesh, std::atoi(args[1].c_str())), out);
  }
  if (verb == "merge")
  {
    return Write(emwtools::MergeByDistance(mesh, std::atof(args[1].c_str())), out);
  }
  vtkSmartPointer<vtkPolyData> cropped = emwtools::CropNearestMark(mesh);
  if (!cropped)
  {
    std::cerr << "emw_attack: no vertex to cut around\n";
    return 1;
  }
  return Write(cropped, out);
}
