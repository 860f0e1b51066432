// VTK's classes end to end; nothing of the library but its OBJ reader, which is the one the
// library reads OBJ with. The pipeline streams from reader to writer as VTK's users write it.
#include "PlainVtkPipeline.h"

#include "vtkOBJReader2.h"

#include <vtkAlgorithm.h>
#include <vtkCleanPolyData.h>
#include <vtkNew.h>
#include <vtkOBJWriter.h>
#include <vtkPLYReader.h>
#include <vtkPLYWriter.h>
#include <vtkPolyData.h>
#include <vtkPolyDataNormals.h>
#include <vtkSTLReader.h>
#include <vtkSTLWriter.h>
#include <vtkSmartPointer.h>
#include <vtkTriangleFilter.h>

#include <chrono>

namespace emwbench
{

// Reads a model with a VTK reader, or runs a whole pipeline of reading, cleaning, normals and
// writing built from VTK filters. ReadWithVtkReader executes its reader at once and returns the
// mesh, while RunPlainVtkPipeline only connects the filters, and the writer's Write then pulls the
// data through all of them. Its single time therefore covers every step and is reported even when
// writing failed.
vtkSmartPointer<vtkPolyData> ReadWithVtkReader(const std::string& inputPath,
                                               emw::ModelFormat format)
{
  vtkSmartPointer<vtkPolyData> mesh;
  if (format == emw::ModelFormat::Stl)
  {
    vtkNew<vtkSTLReader> reader;
    reader->SetFileName(inputPath.c_str());
    reader->Update();
    // The smart pointer takes its own reference, so the mesh outlives the reader, which is
    // destroyed at the end of this block.
    mesh = reader->GetOutput();
  }
  else if (format == emw::ModelFormat::Ply)
  {
    vtkNew<vtkPLYReader> reader;
    reader->SetFileName(inputPath.c_str());
    reader->SetDuplicatePointsForFaceTexture(false);
    reader->Update();
    mesh = reader->GetOutput();
  }
  else
  {
    vtkNew<vtkOBJReader2> reader;
    reader->SetFileName(inputPath.c_str());
    reader->Update();
    mesh = reader->GetOutput();
  }
  // Callers get an empty mesh rather than a null pointer.
  return mesh ? mesh : vtkSmartPointer<vtkPolyData>::New();
}

void RunPlainVtkPipeline(const std::string& inputPath, emw::ModelFormat format,
                         const std::string& outputPath, Report& report)
{
  const auto start = std::chrono::steady_clock::now();
  // The common base type lets the code below connect whichever reader was chosen, and this
  // reference keeps it alive after its vtkNew goes out of scope.
  vtkSmartPointer<vtkAlgorithm> reader;
  if (format == emw::ModelFormat::Stl)
  {
    vtkNew<vtkSTLReader> stl;
    stl->SetFileName(inputPath.c_str());
    reader = stl;
  }
  else if (format == emw::ModelFormat::Ply)
  {
    vtkNew<vtkPLYReader> ply;
    ply->SetFileName(inputPath.c_str());
    reader = ply;
  }
  else
  {
    vtkNew<vtkOBJReader2> obj;
    obj->SetFileName(inputPath.c_str());
    reader = obj;
  }
  vtkNew<vtkTriangleFilter> triangles;
  vtkNew<vtkCleanPolyData> clean;
  // STL holds nothing but triangles, so its reader feeds the cleaning directly; PLY and OBJ may
  // hold larger polygons, which are split first.
  if (format == emw::ModelFormat::Stl)
  {
    clean->SetInputConnection(reader->GetOutputPort());
  }
  else
  {
    triangles->SetInputConnection(reader->GetOutputPort());
    clean->SetInputConnection(triangles->GetOutputPort());
  }
  vtkNew<vtkPolyDataNormals> normals;
  normals->SetInputConnection(clean->GetOutputPort());
  // Consistency makes neighbouring polygons agree in their point order. With splitting off, sharp
  // edges do not duplicate points.
  normals->SetConsistency(1);
  normals->SetSplitting(0);

  int written = 0;
  if (format == emw::ModelFormat::Stl)
  {
    vtkNew<vtkSTLWriter> writer; // ASCII, its default and the call's
    writer->SetInputConnection(normals->GetOutputPort());
    writer->SetFileName(outputPath.c_str());
    written = writer->Write();
  }
  else if (format == emw::ModelFormat::Ply)
  {
    vtkNew<vtkPLYWriter> writer;
    writer->SetInputConnection(normals->GetOutputPort());
    writer->SetFileName(outputPath.c_str());
    writer->SetFileTypeToBinary();
    written = writer->Write();
  }
  else
  {
    vtkNew<vtkOBJWriter> writer;
    writer->SetInputConnection(normals->GetOutputPort());
    writer->SetFileName(outputPath.c_str());
    written = writer->Write();
  }
  report.Add("vtk_pipeline",
             std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  if (written != 1)
  {
    report.Fail("VTK's writer failed");
  }
}

} // namespace emwbench
