// vtkOBJReader2's behaviour written out literally: fgets into one 99999-character buffer,
// sscanf for every scan, the slash rewrite as a full pass before every face corner. It is
// slow by design and is what the block reader and its fast scans are checked against.
#ifndef EMWATERMARK_TESTS_OBJREFERENCEREADER_H
#define EMWATERMARK_TESTS_OBJREFERENCEREADER_H

#include <vtkType.h>

#include <cstdio>
#include <string>
#include <vector>

class vtkPolyData;

namespace emwtest
{

struct ObjReference
{
  int returned = 0;                  // RequestData's return value
  std::vector<std::string> messages; // message parts, in order
  bool filled = false;               // the output receives the containers
  std::vector<float> points, tcoords, normals;
  std::vector<std::vector<vtkIdType>> verts, lines, polys;
  bool tcoordsAttached = false, normalsAttached = false;
};

// fileName may be null.
ObjReference ReadObjLiterally(const char* fileName);

// A stream reading text from its first byte (fmemopen where the system has it); null when
// it cannot be made. text must outlive the stream.
std::FILE* OpenForReading(std::string& text);

// Empty when output holds exactly what reference describes (values compared bit for bit);
// otherwise the first difference.
std::string CompareWithReference(vtkPolyData* output, const ObjReference& reference);

} // namespace emwtest

#endif
