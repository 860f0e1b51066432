/*
 * Finds which registered originals a suspect's shape resembles most. The register's records are
 * loaded and the suspect's signature computed, then the records with a usable signature are ranked
 * by distance. Only then, from the nearest on, are the costlier checks made: the file's digest and
 * the copies issued, until count models qualify. Success always means at least one model, which
 * lets a caller take an empty list to mean that no search was made.
 */
#include "ModelSearch.h"

#include "Register.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "io/Sha256Digest.h"
#include "tracing/ShapeSignature.h"

#include <vtkPolyData.h>

#include <algorithm>

namespace emcli
{
namespace
{

// A registered name is used only as a plain file name inside the models folder.
bool IsPlainFileName(const std::string& name)
{
  // Refusing separators and the colon keeps a name such as ../a.stl or C:a.stl from leading out of
  // the models folder.
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string::npos;
}

} // namespace

std::optional<std::vector<CandidateModel>> NearestRegisteredModels(const std::string& location,
                                                                   const std::string& suspect,
                                                                   const std::string& modelsDir,
                                                                   size_t count, std::string& error)
{
  const std::string where = "the register " + emreg::ShownLocation(location);
  std::string reason;
  const std::unique_ptr<emreg::Register> reg = emreg::OpenRegister(location, reason);
  if (!reg)
  {
    error = where + " cannot be opened: " + reason;
    return std::nullopt;
  }
  const std::vector<emreg::OriginalRecord> originals = reg->Originals(reason);
  // An empty list is no failure by itself; only a non-empty reason is.
  if (!reason.empty())
  {
    error = where + " cannot be read: " + reason;
    return std::nullopt;
  }
  const std::optional<emw::ModelFormat> format = emw::FormatFromPath(suspect);
  if (!format)
  {
    error = suspect + ": the suspect's path does not end in OBJ, obj, STL, stl, PLY or ply";
    return std::nullopt;
  }
  const emw::CleanModel read = emw::ReadCleanModel(suspect, *format);
  const emw::ShapeSignature signature = emw::ComputeShapeSignature(read.mesh);
  if (!signature.valid)
  {
    error = suspect + ": the suspect could not be read, or holds no triangle";
    return std::nullopt;
  }
  std::vector<CandidateModel> all;
  for (const emreg::OriginalRecord& o : originals)
  {
    emw::ShapeSignature theirs;
    if (!o.shapeSignature || !emw::DecodeShapeSignature(*o.shapeSignature, theirs))
    {
      // Records without a signature, or with one that does not decode, cannot be ranked and are
      // left out.
      continue;
    }
    all.push_back({o.name,
                   o.sha256,
                   modelsDir + "/" + o.name,
                   emw::ShapeSignatureDistance(signature, theirs),
                   {}});
  }
  // Stable, so models at equal distance keep the register's order.
  std::stable_sort(all.begin(), all.end(),
                   [](const CandidateModel& a, const CandidateModel& b)
                   { return a.distance < b.distance; });
  std::vector<CandidateModel> nearest;
  for (CandidateModel& c : all)
  {
    // Checked before the digest, so no further file is hashed once enough models are found.
    if (nearest.size() == count)
    {
      break;
    }
    // The file must be the very original the register knows; another file of the name is
    // passed over, as a model without copies is.
    if (!IsPlainFileName(c.name) || emw::Sha256OfFile(c.path) != c.sha256)
    {
      // The name is tested before the file is opened. An unreadable file gives no digest, which
      // equals no registered one, so it is passed over too.
      continue;
    }
    for (const emreg::CopyRecord& copy : reg->CopiesOf(c.sha256, reason))
    {
      c.issued.push_back({copy.id, copy.label});
    }
    // Checked after the loop, because a failed query may look like a model without copies.
    if (!reason.empty())
    {
      error = where + " cannot be read: " + reason;
      return std::nullopt;
    }
    if (!c.issued.empty())
    {
      nearest.push_back(std::move(c));
    }
  }
  if (nearest.empty())
  {
    error = where + " holds no model with a shape signature and issued copies whose file is in " +
            modelsDir;
    return std::nullopt;
  }
  return nearest;
}

} // namespace emcli
