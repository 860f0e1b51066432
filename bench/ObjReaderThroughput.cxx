// Running emw_obj_reader_bench and reading its figures from its output.
#include "ObjReaderThroughput.h"

#include <cstdio>
#include <cstring>
#include <sys/wait.h>

namespace emwbench
{

// Runs the OBJ reader benchmark as a separate program and picks the figures out of its printed
// lines, trying each line against the known patterns in turn. The result is ok only when the file
// line, two reader lines and the ratio line were found and the program exited by itself; otherwise
// failure says why. Built without EMW_OBJ_READER_BENCH, it returns just a failure text.
ObjReaderFigures MeasureObjReaders(const std::string& path)
{
  ObjReaderFigures figures;
#ifndef EMW_OBJ_READER_BENCH
  (void)path;
  figures.failure = "emw_obj_reader_bench was not built (it needs libtinyobjloader-dev)";
#else
  const std::string command = std::string("'") + EMW_OBJ_READER_BENCH + "' '" + path + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr)
  {
    figures.failure = "cannot run " + std::string(EMW_OBJ_READER_BENCH);
    return figures;
  }
  std::string output;
  char line[1024];
  int found = 0;
  while (std::fgets(line, sizeof line, pipe) != nullptr)
  {
    output += line;
    double a = 0, b = 0;
    char name[64] = "";
    if (std::sscanf(line, "file: %*[^,], %lf MB", &a) == 1)
    {
      figures.megabytes = a;
      ++found;
    }
    else if (std::sscanf(line, "%63s median %lf MB/s best %lf MB/s", name, &a, &b) == 3)
    {
      (std::strcmp(name, "vtkOBJReader2") == 0 ? figures.ours : figures.tinyobj) = a;
      ++found;
    }
    else if (std::sscanf(line, "ratio vtkOBJReader2 / tinyobjloader: median %lf best %lf", &a,
                         &b) == 2)
    {
      figures.ratio = a;
      figures.bestRatio = b;
      ++found;
    }
    else if (std::strncmp(line, "output identical to fgets + sscanf reading: yes", 47) == 0)
    {
      figures.sameAsLiteral = true;
    }
  }
  const int status = pclose(pipe);
  // Any exit code passes, so the figures survive when the tool exits with 1 over a difference from
  // the literal reading; sameAsLiteral then stays false.
  if (found != 4 || !WIFEXITED(status))
  {
    figures.failure = "unexpected output from emw_obj_reader_bench: " + output;
    return figures;
  }
  figures.ok = true;
#endif
  return figures;
}

} // namespace emwbench
