// What a fast reader made of a file: the mesh VTK's reader would give, a refusal with the
// problem the file check reports, or a file it leaves to VTK's reader.
#ifndef EMWATERMARK_FASTREAD_H
#define EMWATERMARK_FASTREAD_H

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>

#include <string>

namespace emw
{

struct FastRead
{
  enum class Outcome
  {
    Read,      // mesh is what VTK's reader builds from the file
    Refused,   // problem is what the file's check says
    NotCovered // VTK's reader reads the file, as it would without the fast path
  };
  Outcome outcome = Outcome::NotCovered;
  vtkSmartPointer<vtkPolyData> mesh;
  std::string problem;
};

} // namespace emw

#endif
