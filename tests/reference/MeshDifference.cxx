/*
 * Compares two meshes and describes the first difference found, or gives an empty string when
 * there is none. Points come first, then the four cell arrays, then point data and cell data. The
 * helpers return the same kind of text, so a caller passes on the first non-empty one and stops.
 * Values are compared by their bytes and cells by their exact corner order, with no tolerance.
 */
#include "MeshDifference.h"

#include <vtkCellArray.h>
#include <vtkCellData.h>
#include <vtkDataArray.h>
#include <vtkIdList.h>
#include <vtkNew.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>

#include <cstring>
#include <sstream>

namespace emwtest
{
namespace
{

// Name, type, component count and tuple count are settled first; only then do both buffers have
// the same length, which the byte comparison needs.
std::string CompareArrays(vtkAbstractArray* e, vtkAbstractArray* a, const std::string& what)
{
  if ((e == nullptr) != (a == nullptr))
  {
    return what + ": present in one mesh only";
  }
  if (e == nullptr)
  {
    return {};
  }
  const char* en = e->GetName();
  const char* an = a->GetName();
  if ((en == nullptr) != (an == nullptr) || (en != nullptr && std::strcmp(en, an) != 0))
  {
    return what + ": name " + (en ? en : "(none)") + " against " + (an ? an : "(none)");
  }
  if (e->GetDataType() != a->GetDataType() ||
      e->GetNumberOfComponents() != a->GetNumberOfComponents())
  {
    return what + ": type or components differ";
  }
  if (e->GetNumberOfTuples() != a->GetNumberOfTuples())
  {
    return what + ": " + std::to_string(e->GetNumberOfTuples()) + " tuples against " +
           std::to_string(a->GetNumberOfTuples());
  }
  const vtkIdType bytes = e->GetNumberOfValues() * e->GetDataTypeSize();
  auto* ed = vtkDataArray::SafeDownCast(e);
  auto* ad = vtkDataArray::SafeDownCast(a);
  // Arrays that are not numeric, such as string arrays, are reported as a difference even if their
  // contents agree.
  if (ed == nullptr || ad == nullptr)
  {
    return what + ": not a data array";
  }
  // Bytes rather than values: 0.0 and -0.0 differ here, while NaNs with the same bits agree, which
  // == would judge the other way round.
  if (bytes > 0 && std::memcmp(ed->GetVoidPointer(0), ad->GetVoidPointer(0), bytes) != 0)
  {
    const int components = e->GetNumberOfComponents();
    // The buffers are known to differ, so this pass only locates the first differing value. With 3
    // components, v = 7 is tuple 2, component 1.
    for (vtkIdType v = 0; v < e->GetNumberOfValues(); ++v)
    {
      const int size = e->GetDataTypeSize();
      if (std::memcmp(static_cast<char*>(ed->GetVoidPointer(0)) + v * size,
                      static_cast<char*>(ad->GetVoidPointer(0)) + v * size, size) != 0)
      {
        std::ostringstream text;
        // Seventeen significant digits tell any two different doubles apart, so a difference in
        // the last bit shows in the text.
        text.precision(17);
        text << what << ": tuple " << v / components << " component " << v % components << ": "
             << ed->GetComponent(v / components, v % components) << " against "
             << ad->GetComponent(v / components, v % components);
        return text.str();
      }
    }
  }
  return {};
}

// A missing array counts as one without cells, so null against empty is no difference.
std::string CompareCells(vtkCellArray* e, vtkCellArray* a, const std::string& what)
{
  const vtkIdType en = e != nullptr ? e->GetNumberOfCells() : 0;
  const vtkIdType an = a != nullptr ? a->GetNumberOfCells() : 0;
  if (en != an)
  {
    return what + ": " + std::to_string(en) + " cells against " + std::to_string(an);
  }
  // A positive count means that neither pointer is null. The id width is compared only then, so
  // empty arrays may differ in it.
  if (en > 0 && e->IsStorage64Bit() != a->IsStorage64Bit())
  {
    return what + ": ids stored in " + (e->IsStorage64Bit() ? "64" : "32") + " bits against " +
           (a->IsStorage64Bit() ? "64" : "32");
  }
  vtkNew<vtkIdList> ei, ai;
  for (vtkIdType c = 0; c < en; ++c)
  {
    e->GetCellAtId(c, ei);
    a->GetCellAtId(c, ai);
    // Corners are compared position by position: (1, 2, 3) against (2, 3, 1) is a difference,
    // although both are the same triangle. The embedding in the reference code changes just this
    // order.
    bool same = ei->GetNumberOfIds() == ai->GetNumberOfIds();
    for (vtkIdType k = 0; same && k < ei->GetNumberOfIds(); ++k)
    {
      same = ei->GetId(k) == ai->GetId(k);
    }
    if (!same)
    {
      std::ostringstream text;
      text << what << " cell " << c << ":";
      for (vtkIdType k = 0; k < ei->GetNumberOfIds(); ++k)
      {
        text << " " << ei->GetId(k);
      }
      text << " against";
      for (vtkIdType k = 0; k < ai->GetNumberOfIds(); ++k)
      {
        text << " " << ai->GetId(k);
      }
      return text.str();
    }
  }
  return {};
}

// Arrays are paired by index, so the same arrays in another order count as different.
std::string CompareData(vtkDataSetAttributes* e, vtkDataSetAttributes* a, const std::string& what)
{
  if (e->GetNumberOfArrays() != a->GetNumberOfArrays())
  {
    return what + ": " + std::to_string(e->GetNumberOfArrays()) + " arrays against " +
           std::to_string(a->GetNumberOfArrays());
  }
  for (int i = 0; i < e->GetNumberOfArrays(); ++i)
  {
    const std::string problem = CompareArrays(e->GetAbstractArray(i), a->GetAbstractArray(i),
                                              what + " array " + std::to_string(i));
    if (!problem.empty())
    {
      return problem;
    }
  }
  // Equal arrays can still play different roles, such as scalars or normals, so each role is
  // checked as well. Names are compared only when both arrays have one.
  for (int role = 0; role < vtkDataSetAttributes::NUM_ATTRIBUTES; ++role)
  {
    vtkAbstractArray* ea = e->GetAbstractAttribute(role);
    vtkAbstractArray* aa = a->GetAbstractAttribute(role);
    const char* en = ea != nullptr ? ea->GetName() : nullptr;
    const char* an = aa != nullptr ? aa->GetName() : nullptr;
    if ((ea == nullptr) != (aa == nullptr) ||
        (en != nullptr && an != nullptr && std::strcmp(en, an) != 0))
    {
      return what + ": the " + vtkDataSetAttributes::GetAttributeTypeAsString(role) +
             " attribute differs";
    }
  }
  return {};
}

} // namespace

std::string DescribeMeshDifference(vtkPolyData* expected, vtkPolyData* actual)
{
  if (expected == nullptr || actual == nullptr)
  {
    return "a mesh is missing";
  }
  vtkPoints* ep = expected->GetPoints();
  vtkPoints* ap = actual->GetPoints();
  const vtkIdType en = ep != nullptr ? ep->GetNumberOfPoints() : 0;
  const vtkIdType an = ap != nullptr ? ap->GetNumberOfPoints() : 0;
  if (en != an)
  {
    return "points: " + std::to_string(en) + " against " + std::to_string(an);
  }
  // With points on both sides their data is compared in full, type and name included. A missing
  // point set against an empty one passes, as both count 0.
  if (ep != nullptr && ap != nullptr)
  {
    const std::string problem = CompareArrays(ep->GetData(), ap->GetData(), "points");
    if (!problem.empty())
    {
      return problem;
    }
  }
  else if ((ep == nullptr) != (ap == nullptr) && en > 0)
  {
    return "points present in one mesh only";
  }
  // Pointers to the getters let one loop treat all four kinds of cell alike and put the kind's
  // name into the message.
  const std::pair<vtkCellArray* (vtkPolyData::*)(), const char*> kinds[] = {
      {&vtkPolyData::GetVerts, "verts"},
      {&vtkPolyData::GetLines, "lines"},
      {&vtkPolyData::GetPolys, "polys"},
      {&vtkPolyData::GetStrips, "strips"}};
  for (const auto& [get, name] : kinds)
  {
    const std::string problem = CompareCells((expected->*get)(), (actual->*get)(), name);
    if (!problem.empty())
    {
      return problem;
    }
  }
  // Cell data is looked at only if point data agrees, so the text names a single difference.
  std::string problem = CompareData(expected->GetPointData(), actual->GetPointData(), "point data");
  if (problem.empty())
  {
    problem = CompareData(expected->GetCellData(), actual->GetCellData(), "cell data");
  }
  return problem;
}

} // namespace emwtest
