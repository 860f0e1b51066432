/*
 * Updates a vtkOBJReader2 once, with an observer that strips VTK's header from each error, and
 * returns the result, output and messages.
 */
#include "ObjReaderRun.h"

#include "vtkOBJReader2.h"

#include <vtkCommand.h>
#include <vtkExecutive.h>
#include <vtkNew.h>
#include <vtkPolyData.h>

namespace emwtest
{
namespace
{

class ErrorCollector : public vtkCommand
{
public:
  static ErrorCollector* New() { return new ErrorCollector; }
  void Execute(vtkObject*, unsigned long, void* callData) override
  {
    // "ERROR: In FILE, line N\nvtkOBJReader2 (ADDRESS): MESSAGE\n\n"
    std::string text = callData != nullptr ? static_cast<const char*>(callData) : "";
    const auto lineEnd = text.find('\n');
    // The search starts after the first line, because the file path there could itself contain "):
    // ".
    const auto start = text.find("): ", lineEnd == std::string::npos ? 0 : lineEnd);
    if (start != std::string::npos)
    {
      text = text.substr(start + 3);
    }
    while (!text.empty() && text.back() == '\n')
    {
      text.pop_back();
    }
    messages.push_back(text);
  }
  std::vector<std::string> messages;
};

} // namespace

ObjReaderRun RunObjReader(const char* fileName)
{
  ObjReaderRun run;
  vtkNew<vtkOBJReader2> reader;
  vtkNew<ErrorCollector> errors;
  // Observers must be in place before Update, which is when the errors are raised.
  reader->AddObserver(vtkCommand::ErrorEvent, errors);
  if (fileName != nullptr)
  {
    reader->SetFileName(fileName);
  }
  // The executive reports a failed request on its own object; that is not the reader's.
  vtkNew<ErrorCollector> executiveErrors;
  reader->GetExecutive()->AddObserver(vtkCommand::ErrorEvent, executiveErrors);
  run.returned = reader->GetExecutive()->Update();
  // The smart pointer keeps the output alive after the reader is released on return.
  run.output = reader->GetOutput();
  run.messages = errors->messages;
  return run;
}

} // namespace emwtest
