// The pipeline a user would write with VTK's classes alone, the yardstick of the whole call:
// the format's reader, the triangle filter (PLY, OBJ), vtkCleanPolyData, vtkPolyDataNormals
// (consistency on, splitting off) and the format's VTK writer, with no watermark.
#ifndef EMWATERMARK_BENCH_PLAINVTKPIPELINE_H
#define EMWATERMARK_BENCH_PLAINVTKPIPELINE_H

#include "MeasuredChild.h"
#include "io/ModelFormat.h"

#include <vtkSmartPointer.h>

#include <string>

class vtkPolyData;

namespace emwbench
{

// Reads inputPath, triangulates, cleans, computes normals and writes outputPath as the call
// writes that format (STL ASCII, PLY binary, OBJ text), reporting "vtk_pipeline" in seconds.
void RunPlainVtkPipeline(const std::string& inputPath, emw::ModelFormat format,
                         const std::string& outputPath, Report& report);

// The format's reader alone, set as the library sets it (vtkPLYReader keeps the file's
// vertices at texture seams): what the library's reading gives when VTK's readers read.
vtkSmartPointer<vtkPolyData> ReadWithVtkReader(const std::string& inputPath,
                                               emw::ModelFormat format);

} // namespace emwbench

#endif
