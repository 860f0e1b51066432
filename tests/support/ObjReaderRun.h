// Runs vtkOBJReader2 on a file and keeps what it reported: the result of the request, the
// output and the message part of every error it raised (without VTK's header).
#ifndef EMWATERMARK_TESTS_OBJREADERRUN_H
#define EMWATERMARK_TESTS_OBJREADERRUN_H

#include <vtkSmartPointer.h>

#include <string>
#include <vector>

class vtkPolyData;

namespace emwtest
{

struct ObjReaderRun
{
  int returned = -1; // what the pipeline request returned (RequestData's value)
  vtkSmartPointer<vtkPolyData> output;
  std::vector<std::string> messages; // in the order raised
};

// fileName may be null (no SetFileName call).
ObjReaderRun RunObjReader(const char* fileName);

} // namespace emwtest

#endif
