// The sizes and formats the benchmark knows, and the parsing of its command line.
#include "BenchOptions.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace emwbench
{

using emw::ModelFormat;

// Holds the benchmark's tables of sizes and formats and turns the command line into an Options
// value. ParseOptions reads pairs of an option and its value, cutting the lists with SplitList,
// and leaves the defaults where an option is absent. It does not check size and format names
// against the tables; Contains tests whether a name is in such a list. By the formula at
// BenchSize, a side of 225 gives 2 x 224 x 224 = 100,352 triangles and 1415 gives 3,998,792.
const BenchSize kSizes[3] = {{"100k", 225, 10}, {"1M", 708, 5}, {"4M", 1415, 1}};

// The order matters: the goals take kFormats[1] as PLY.
const BenchFormat kFormats[3] = {
    {ModelFormat::Stl, "stl", "STL (binary)", "read (vtkSTLReader)", "write (vtkSTLWriter)"},
    {ModelFormat::Ply, "ply", "PLY (binary)", "read (vtkPLYReader)",
     "write (vtkPLYWriter, binary)"},
    {ModelFormat::Obj, "obj", "OBJ", "read: OBJ parsing (vtkOBJReader2)", "write (vtkOBJWriter)"},
};

const char* const kUsage = "usage: emw_bench [--cache DIR] [--work DIR] [--sizes 100k,1M,4M]\n"
                           "                 [--formats stl,ply,obj] [--repeat N] [--copies K]\n";

namespace
{

// Empty items are dropped, so "stl,,ply," gives stl and ply, and an empty text gives an empty
// list. Spaces are kept as part of an item.
std::vector<std::string> SplitList(const std::string& text)
{
  std::vector<std::string> items;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ','))
  {
    if (!item.empty())
    {
      items.push_back(item);
    }
  }
  return items;
}

} // namespace

bool ParseOptions(int argc, char** argv, Options& options)
{
  for (int i = 1; i < argc; ++i)
  {
    const std::string arg = argv[i];
    // Every option takes a value, so a last argument standing alone is an error whatever its name.
    // Options read before the error stay changed.
    if (i + 1 >= argc)
    {
      return false;
    }
    const std::string value = argv[++i];
    if (arg == "--cache")
    {
      options.cache = value;
    }
    else if (arg == "--work")
    {
      options.work = value;
    }
    else if (arg == "--sizes")
    {
      options.sizes = SplitList(value);
    }
    else if (arg == "--formats")
    {
      options.formats = SplitList(value);
    }
    else if (arg == "--repeat")
    {
      // atoi gives 0 for text that is not a number, and the lower bound turns that, like 0 or a
      // negative number, into one run.
      options.repeat = std::max(1, std::atoi(value.c_str()));
    }
    else if (arg == "--copies")
    {
      options.copies = std::max(1, std::atoi(value.c_str()));
    }
    else
    {
      return false;
    }
  }
  // Done after the loop, so that the default follows --cache wherever it stands on the command
  // line.
  if (options.work.empty())
  {
    options.work = options.cache + "/work";
  }
  return true;
}

bool Contains(const std::vector<std::string>& list, const std::string& item)
{
  return std::find(list.begin(), list.end(), item) != list.end();
}

} // namespace emwbench
