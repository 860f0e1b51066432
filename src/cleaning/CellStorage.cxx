#include "cleaning/CellStorage.h"

#include <vtkCellArray.h>
#include <vtkNew.h>
#include <vtkPolyData.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>

namespace emw
{
namespace
{

// Copies 64-bit ids into 32-bit ones in one pass, checking the range as it goes (VTK's own
// conversion reads everything twice); keeps the cells as they are if an id does not fit.
bool NarrowInto(vtkTypeInt64Array* from, vtkTypeInt32Array* to)
{
  const vtkIdType count = from->GetNumberOfValues();
  to->SetNumberOfValues(count);
  const vtkTypeInt64* in = from->GetPointer(0);
  vtkTypeInt32* out = to->GetPointer(0);
  bool fits = true;
  for (vtkIdType i = 0; i < count; ++i)
  {
    const vtkTypeInt64 value = in[i];
    fits = fits && value >= VTK_TYPE_INT32_MIN && value <= VTK_TYPE_INT32_MAX;
    out[i] = static_cast<vtkTypeInt32>(value);
  }
  return fits;
}

void ConvertTo32Bit(vtkCellArray* cells)
{
  vtkNew<vtkTypeInt32Array> offsets, connectivity;
  if (NarrowInto(cells->GetOffsetsArray64(), offsets) &&
      NarrowInto(cells->GetConnectivityArray64(), connectivity))
  {
    cells->SetData(offsets, connectivity);
  }
}

} // namespace

void CompactCellStorage(vtkPolyData* mesh)
{
  for (vtkCellArray* cells :
       {mesh->GetVerts(), mesh->GetLines(), mesh->GetPolys(), mesh->GetStrips()})
  {
    if (cells != nullptr && cells->IsStorage64Bit())
    {
      ConvertTo32Bit(cells);
    }
  }
}

} // namespace emw
