// Reading a watermark back from a model: the marks (the vertices raised above every other
// vertex's valence, each with its fan), the corner-order votes of the triangles grouped around
// them, and the decision whether they carry a watermark, and which.
#ifndef EMWATERMARK_WATERMARKEXTRACTION_H
#define EMWATERMARK_WATERMARKEXTRACTION_H

#include "extraction/WatermarkReading.h"
#include "io/ModelFormat.h"

#include <vtkType.h>

#include <vector>

class vtkPolyData;

namespace emw
{

// Reads the watermark from a cleaned mesh (as ReadCleanModel gives it), from its arrays
// alone: the mesh is not changed, and no links or cell tables are built. valences, when given,
// are the mesh's (FindMarks).
WatermarkReading ExtractWatermark(vtkPolyData* mesh, const std::vector<int>* valences = nullptr);

// Reads the watermark from a mesh about to be written in format as reading the written file back
// would: positions in single precision (what every reader gives), the cells the format's writer
// keeps, and points that then coincide merged as reading and cleaning merge them (both said by
// FormatRoundTrip). Points from firstNewPoint on were added after
// the mesh was cleaned; only they are checked for a twin when the positions are already single
// precision (0 checks all). The mesh itself is read when none of that changes anything; it is
// never changed. valences, when given, are the mesh's, used when the mesh itself is read.
WatermarkReading ExtractWatermarkAsWritten(vtkPolyData* mesh, ModelFormat format,
                                           vtkIdType firstNewPoint = 0,
                                           const std::vector<int>* valences = nullptr);

} // namespace emw

#endif
