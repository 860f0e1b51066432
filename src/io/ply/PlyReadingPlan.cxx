/*
 * Works out from a parsed PLY header which properties the reader will store, or why it cannot read
 * the layout. One pass fills a plan that starts with every property marked as skipped: it finds
 * the vertex and face elements, checks their order, then marks the properties the reader picks by
 * name. Each mark also checks that the property is a list or a single value as its use needs. The
 * first problem ends the pass, so the marks are complete only when the problem text is empty. The
 * ASCII list check comes last because it looks for what is still skipped.
 */
#include "io/ply/PlyReadingPlan.h"

#include "io/ply/PlyProblemText.h"

#include <initializer_list>
#include <utility>

namespace emw
{
namespace
{

class Planner
{
public:
  explicit Planner(const PlyHeader& header) : header_(header)
  {
    plan_.elements.resize(header.elements.size());
    for (size_t i = 0; i < header.elements.size(); ++i)
    {
      plan_.elements[i].uses.assign(header.elements[i].properties.size(), PlyPropertyUse::Skipped);
    }
  }

  PlyReadingPlan Plan()
  {
    Mark();
    // Moves the member out, so a Planner can give its plan only once.
    return std::move(plan_);
  }

private:
  // Returns false so that a caller can record the problem and leave in one statement.
  bool Fail(std::string problem)
  {
    plan_.problem = std::move(problem);
    return false;
  }

  static const PlyProperty* FindProperty(const PlyElement* element, const char* name)
  {
    if (element == nullptr)
    {
      // A header without a vertex element thus ends in the same refusal as one lacking x, y or z.
      return nullptr;
    }
    for (const PlyProperty& p : element->properties)
    {
      if (p.name == name)
      {
        return &p; // the reader uses the first of a name
      }
    }
    return nullptr;
  }

  PlyElementPlan& PlanOf(const PlyElement& element)
  {
    // The index comes from the address, so element must be the one inside header_.elements; a copy
    // would give a meaningless index. Keep finds its property the same way.
    return plan_.elements[static_cast<size_t>(&element - header_.elements.data())];
  }

  bool Keep(const PlyElement& element, const PlyProperty* property, PlyPropertyUse use)
  {
    PlanOf(element).uses[static_cast<size_t>(property - element.properties.data())] = use;
    // VertexIndices and List both need a list; only Scalar needs a single value.
    const bool wantsList = use != PlyPropertyUse::Scalar;
    if (property->IsList() == wantsList)
    {
      return true;
    }
    return Fail(PlyHeaderLineText(property->headerLine) + "元素" + QuotedPlyWord(element.name) +
                "的属性" + QuotedPlyWord(property->name) +
                (wantsList ? "应为列表" : "应为单个数值，不能是列表"));
  }

  // The pointers must not be null: callers test the whole group first, so an incomplete group
  // stays skipped instead of being refused.
  bool KeepAll(const PlyElement& element, std::initializer_list<const PlyProperty*> properties)
  {
    for (const PlyProperty* p : properties)
    {
      if (!Keep(element, p, PlyPropertyUse::Scalar))
      {
        return false;
      }
    }
    return true;
  }

  bool Mark()
  {
    const std::vector<PlyElement>& elements = header_.elements;
    const PlyElement* vertex = nullptr;
    const PlyElement* face = nullptr;
    // With vertex, face, edge it ends at 1 and edge is allowed; with vertex, edge, face it ends at
    // 2 and edge, at 1, is refused.
    size_t lastRead = 0; // index of the last element the reader reads
    for (size_t i = 0; i < elements.size(); ++i)
    {
      const PlyElement& e = elements[i];
      if (e.name == "vertex" || e.name == "face")
      {
        // A reference to the pointer, so one test finds a repeat of either element and one
        // assignment fills the right variable.
        const PlyElement*& slot = e.name == "vertex" ? vertex : face;
        if (slot != nullptr)
        {
          return Fail(PlyHeaderLineText(e.headerLine) + "元素" + QuotedPlyWord(e.name) +
                      "重复声明");
        }
        slot = &e;
        lastRead = i;
      }
    }
    // The reader frees a property table that it allocates only for the first property.
    for (const PlyElement& e : elements)
    {
      if (e.properties.empty())
      {
        return Fail(PlyHeaderLineText(e.headerLine) + "元素" + QuotedPlyWord(e.name) +
                    "没有任何属性");
      }
    }
    const PlyProperty* x = FindProperty(vertex, "x");
    const PlyProperty* y = FindProperty(vertex, "y");
    const PlyProperty* z = FindProperty(vertex, "z");
    if (x == nullptr || y == nullptr || z == nullptr)
    {
      return Fail("没有带 x、y、z 属性的 vertex 元素");
    }
    // The reader reads elements in order but does not pass over the others: their data would
    // be taken for vertices or faces.
    for (size_t i = 0; i < lastRead; ++i)
    {
      const PlyElement& e = elements[i];
      if (&e != vertex && &e != face)
      {
        return Fail(PlyHeaderLineText(e.headerLine) + "元素" + QuotedPlyWord(e.name) +
                    "位于 vertex 或 face 之前，读取器无法越过它的数据");
      }
    }
    // Both point into the same vector, so comparing addresses compares header order. A face
    // element declared first keeps 0, as no vertex has been read by then.
    if (face != nullptr && face > vertex)
    {
      PlanOf(*face).verticesBefore = vertex->count;
    }

    if (!KeepAll(*vertex, {x, y, z}))
    {
      return false;
    }
    bool vertexTextures = false;
    // The first complete pair wins: when u and v are both present, texture_u and texture_v stay
    // skipped.
    for (const auto& names : {std::pair{"u", "v"}, std::pair{"texture_u", "texture_v"}})
    {
      const PlyProperty* u = FindProperty(vertex, names.first);
      const PlyProperty* v = FindProperty(vertex, names.second);
      if (u != nullptr && v != nullptr)
      {
        if (!KeepAll(*vertex, {u, v}))
        {
          return false;
        }
        vertexTextures = true;
        break;
      }
    }
    const PlyProperty* nx = FindProperty(vertex, "nx");
    const PlyProperty* ny = FindProperty(vertex, "ny");
    const PlyProperty* nz = FindProperty(vertex, "nz");
    // Normals count only as a full set; with nx and ny alone, both stay skipped.
    if (nx != nullptr && ny != nullptr && nz != nullptr && !KeepAll(*vertex, {nx, ny, nz}))
    {
      return false;
    }
    // Stops at the first prefix with all three colours, so at most one set is marked. Alpha has no
    // prefixed form and is looked up only beside a complete set.
    for (const char* prefix : {"", "diffuse_"})
    {
      const std::string p = prefix;
      const PlyProperty* red = FindProperty(vertex, (p + "red").c_str());
      const PlyProperty* green = FindProperty(vertex, (p + "green").c_str());
      const PlyProperty* blue = FindProperty(vertex, (p + "blue").c_str());
      if (red != nullptr && green != nullptr && blue != nullptr)
      {
        if (!KeepAll(*vertex, {red, green, blue}))
        {
          return false;
        }
        const PlyProperty* alpha = FindProperty(vertex, "alpha");
        if (alpha != nullptr && !Keep(*vertex, alpha, PlyPropertyUse::Scalar))
        {
          return false;
        }
        break;
      }
    }

    if (face != nullptr)
    {
      const PlyProperty* corners = FindProperty(face, "vertex_indices");
      // A face element with a count of 0 may lack the list, since there is no record to read from
      // it.
      if (corners == nullptr && face->count > 0)
      {
        return Fail(PlyHeaderLineText(face->headerLine) + "face 元素缺少 vertex_indices 属性");
      }
      if (corners != nullptr && !Keep(*face, corners, PlyPropertyUse::VertexIndices))
      {
        return false;
      }
      const PlyProperty* intensity = FindProperty(face, "intensity");
      if (intensity != nullptr && !Keep(*face, intensity, PlyPropertyUse::Scalar))
      {
        return false;
      }
      const PlyProperty* red = FindProperty(face, "red");
      const PlyProperty* green = FindProperty(face, "green");
      const PlyProperty* blue = FindProperty(face, "blue");
      if (red != nullptr && green != nullptr && blue != nullptr)
      {
        if (!KeepAll(*face, {red, green, blue}))
        {
          return false;
        }
        const PlyProperty* alpha = FindProperty(face, "alpha");
        if (alpha != nullptr && !Keep(*face, alpha, PlyPropertyUse::Scalar))
        {
          return false;
        }
      }
      const PlyProperty* texcoord = FindProperty(face, "texcoord");
      // Texture coordinates on the vertices take precedence: texcoord then stays skipped, which a
      // binary file allows, but in ASCII the check below refuses it if it is a list.
      if (texcoord != nullptr && !vertexTextures && !Keep(*face, texcoord, PlyPropertyUse::List))
      {
        return false;
      }
    }

    // Passing over an unused list in ASCII, the reader indexes a table with a value it never
    // set.
    if (header_.format == PlyFormat::Ascii)
    {
      // Other elements need no check here: the order test above has left them only after the last
      // element read.
      for (const PlyElement* e : {vertex, face})
      {
        if (e == nullptr)
        {
          continue;
        }
        const std::vector<PlyPropertyUse>& uses = PlanOf(*e).uses;
        for (size_t i = 0; i < e->properties.size(); ++i)
        {
          const PlyProperty& p = e->properties[i];
          if (p.IsList() && uses[i] == PlyPropertyUse::Skipped)
          {
            return Fail(PlyHeaderLineText(p.headerLine) + "ASCII 格式下，元素" +
                        QuotedPlyWord(e->name) + "中不被读取的列表属性" + QuotedPlyWord(p.name) +
                        "无法安全跳过");
          }
        }
      }
    }
    return true;
  }

  // Held by reference, and the property pointers point into it, so the header must outlive the
  // planner.
  const PlyHeader& header_;
  PlyReadingPlan plan_;
};

} // namespace

PlyReadingPlan PlanPlyReading(const PlyHeader& header)
{
  return Planner(header).Plan();
}

} // namespace emw
