// Recognising the marks of an embedding: the vertices raised above every other vertex's
// valence, each with its fan.
#ifndef EMWATERMARK_MARKRECOGNITION_H
#define EMWATERMARK_MARKRECOGNITION_H

#include "extraction/WatermarkReading.h"

#include <vector>

class vtkPolyData;

namespace emw
{

// Fills the reading's marks (in position order), top-vertex count and runner-up valence, and
// says whether they are evidence of an embedding: one to three vertices at a valence that
// exceeds every other vertex's by at least 2, each with its fan. When they are not, the
// reading's reason says why. valences, when given, are the mesh's (ComputeValences), which the
// copies of a batch share: turning corners within their cells changes no vertex's.
bool FindMarks(vtkPolyData* mesh, WatermarkReading& reading,
               const std::vector<int>* valences = nullptr);

} // namespace emw

#endif
