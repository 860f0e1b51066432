// How a mesh's cells store their point ids.
#ifndef EMWATERMARK_CELLSTORAGE_H
#define EMWATERMARK_CELLSTORAGE_H

class vtkPolyData;

namespace emw
{

// Stores the cells' point ids in 32 bits where they fit: half the memory for the cells, and
// for the copies of them that the normals filter makes. The ids read back are the same.
void CompactCellStorage(vtkPolyData* mesh);

} // namespace emw

#endif
