/*
 * Ties a batch of copies to a register that holds which ID of a model went to whom. Open
 * identifies the model by the SHA-256 of its file and, when the register does not know it,
 * prepares its description without recording it. Plan then decides for each copy whether to keep,
 * refuse or make it, and writes nothing. Begin records the model, the key's identifier and the
 * batch, and has to come before Record or RecordAs, which store each finished copy under the
 * batch's id. The model's hash, the options text and that id are the state these steps share.
 */
#include "CopiesRegistration.h"

#include "io/Sha256Digest.h"

#include "Register.h"
#include "io/ModelFormat.h"
#include "io/ModelReading.h"
#include "io/ModelReadingStages.h"
#include "platform/TextEncoding.h"
#include "tracing/ShapeSignature.h"

#include <nlohmann/json.hpp>
#include <vtkPolyData.h>
#include <vtksys/SystemTools.hxx>

namespace emcli
{
namespace
{

// Takes either separator, whatever the platform: both models/part.stl and models\part.stl give
// part.stl. A path without a separator comes back whole.
std::string FileName(const std::string& path)
{
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Worded to fit inside the sentences below: a label comes out in quotes, an empty one as a plain
// phrase.
std::string Recipient(const emreg::CopyRecord& copy)
{
  return copy.label.empty() ? std::string("an unlabelled recipient") : "\"" + copy.label + "\"";
}

// A copy's counts and box, from the model file as it is read.
bool DescribeOriginal(const std::string& model, emreg::OriginalRecord& original, std::string& error)
{
  const std::optional<emw::ModelFormat> format = emw::FormatFromPath(model);
  if (!format)
  {
    error = "the model's path does not end in OBJ, obj, STL, stl, PLY or ply";
    return false;
  }
  const emw::ModelRead read =
      emw::ReadModel(emw::SystemNarrowFromUtf8(model).value_or(model), *format);
  // The refusal is tested first, so that the mesh is only looked at when the reading went through.
  if (read.refusal || read.mesh->GetNumberOfCells() == 0)
  {
    error = "the model could not be read, or holds no triangle";
    return false;
  }
  original.name = FileName(model);
  // Counts and bounds describe the mesh as read, before the cleaning below, so they may differ
  // from those of the cleaned mesh.
  original.points = read.mesh->GetNumberOfPoints();
  original.triangles = read.mesh->GetNumberOfPolys();
  read.mesh->GetBounds(original.bounds.data());
  // The shape signature of the model cleaned as a trace cleans a suspect, so that a trace
  // without --original finds it among the registered models.
  const emw::CleanModel clean = emw::ReadCleanModel(model, *format);
  const emw::ShapeSignature signature = emw::ComputeShapeSignature(clean.mesh);
  // A model without a valid signature is still registered, only with that field left unset.
  if (signature.valid)
  {
    original.shapeSignature = emw::EncodeShapeSignature(signature);
  }
  return true;
}

} // namespace

// The text is compared as a plain string in Plan, so equal options must give equal text. The
// ordered JSON keeps the keys in the order added, and options not given are left out: binary STL
// with strength 0.5 and no key gives {"stlBinary":true,"strength":0.5}. Changing a name or the
// order here would make copies already registered look as if made with other options.
std::string CopyOptionsText(const CopyOptions& options)
{
  nlohmann::ordered_json text = {{"stlBinary", options.stlBinary}};
  if (!options.keyIdentifier.empty())
  {
    text["key"] = options.keyIdentifier;
  }
  if (options.strength)
  {
    text["strength"] = *options.strength;
  }
  return text.dump();
}

CopiesRegistration::~CopiesRegistration() = default;

std::unique_ptr<CopiesRegistration> CopiesRegistration::Open(const std::string& location,
                                                             const std::string& model,
                                                             const CopyOptions& options,
                                                             std::string& error)
{
  std::unique_ptr<CopiesRegistration> batch(new CopiesRegistration);
  // The messages name the register in this form, never by the location as given.
  batch->shownLocation_ = emreg::ShownLocation(location);
  batch->shownModel_ = model;
  batch->copyOptions_ = options;
  batch->options_ = CopyOptionsText(options);
  const std::string where = "the register " + batch->shownLocation_;
  std::string reason;
  batch->register_ = emreg::OpenRegister(location, reason);
  if (!batch->register_)
  {
    error = where + " cannot be opened: " + reason;
    return nullptr;
  }
  // The hash of the file's bytes is the model's identity in the register: any edit to the file
  // makes it another model, with its own set of issued IDs.
  const std::optional<std::string> digest = emw::Sha256OfFile(model);
  if (!digest)
  {
    error = "cannot read the model " + model;
    return nullptr;
  }
  batch->modelSha256_ = *digest;
  const std::optional<emreg::OriginalRecord> known =
      batch->register_->FindOriginal(*digest, reason);
  // An empty result means either an unknown model or a failed lookup; only the reason tells them
  // apart.
  if (!known && !reason.empty())
  {
    error = where + " cannot be read: " + reason;
    return nullptr;
  }
  if (!known)
  {
    emreg::OriginalRecord original;
    original.sha256 = *digest;
    if (!DescribeOriginal(model, original, reason))
    {
      error = model + ": " + reason;
      return nullptr;
    }
    // Held back until Begin, so that a batch refused while planning leaves no record of its model.
    batch->newOriginal_ = original;
  }
  return batch;
}

bool CopiesRegistration::Begin(std::string& error)
{
  const std::string where = "the register " + shownLocation_;
  std::string reason;
  if (newOriginal_ && !register_->RecordOriginal(*newOriginal_, reason))
  {
    error = where + " cannot record the model: " + reason;
    return false;
  }
  // Cleared once recorded, so that a second Begin would not record the model again.
  newOriginal_.reset();
  if (!copyOptions_.keyIdentifier.empty() &&
      !register_->RecordKey(copyOptions_.keyIdentifier, reason))
  {
    error = where + " cannot record the key's identifier: " + reason;
    return false;
  }
  emreg::BatchRecord record;
  // Kept in the member as well, since RecordAs stamps every copy with it.
  record.id = batchId_ = emreg::RandomHexId();
  record.modelSha256 = modelSha256_;
  record.keyIdentifier = copyOptions_.keyIdentifier;
  record.options = options_;
  record.strength = copyOptions_.strength;
  if (!register_->RecordBatch(record, reason))
  {
    error = where + " cannot record the batch: " + reason;
    return false;
  }
  return true;
}

// Three outcomes: keep holds the hash of a file that can stay, refusal holds a sentence that
// should stop the batch, and with neither set the copy is to be made.
PlannedCopy CopiesRegistration::Plan(const std::string& id, const std::string& label,
                                     const std::string& where, const std::string& path,
                                     const std::string& shownPath, bool resume)
{
  PlannedCopy plan;
  std::string error;
  const std::optional<emreg::CopyRecord> held = register_->FindCopy(modelSha256_, id, error);
  if (!error.empty())
  {
    plan.refusal = "the register " + shownLocation_ + " cannot be read: " + error;
    return plan;
  }
  if (resume && vtksys::SystemTools::FileExists(path, true))
  {
    const std::optional<std::string> inPlace = emw::Sha256OfFile(path);
    // The file stays only if the register holds this ID with the same bytes, options and label. A
    // changed label alone fails here and is refused at the end of the method.
    if (inPlace && held && held->outputSha256 == *inPlace && held->batchOptions == options_ &&
        held->label == label)
    {
      plan.keep = *inPlace;
      return plan;
    }
    if (inPlace)
    {
      // The file is not the expected copy, so its hash is looked up across all models to explain
      // where it came from. A file whose hash the register does not know gets no refusal here.
      for (const emreg::CopyRecord& other : register_->CopiesWithOutput(*inPlace, error))
      {
        if (other.modelSha256 != modelSha256_)
        {
          plan.refusal = shownPath + " is a copy of another model (SHA-256 " + other.modelSha256 +
                         ") than " + shownModel_ + " (SHA-256 " + modelSha256_ +
                         "), which has changed since that batch: remove the old copies or give "
                         "another --out-dir; nothing was written";
          return plan;
        }
        if (other.batchOptions != options_)
        {
          plan.refusal = shownPath + " was made with other options (" + other.batchOptions +
                         ") than this batch's (" + options_ +
                         "): run with the same options, remove the old copies or give another "
                         "--out-dir; nothing was written";
          return plan;
        }
      }
    }
  }
  // The same non-empty label may have its ID again; another label may not. An empty label is
  // refused even when the holder has none either, since two unlabelled requests cannot be shown to
  // mean one recipient.
  if (held && (label.empty() || held->label != label))
  {
    plan.refusal = where + ": the ID " + id + " of " + shownModel_ + " was issued already to " +
                   Recipient(*held) + " (" + held->time + ", in " + shownLocation_ +
                   "): an ID goes to one recipient of a model; nothing was written";
  }
  return plan;
}

bool CopiesRegistration::IsIssued(const std::string& id, std::string& error)
{
  // False also when the lookup fails, so the caller has to look at error before taking the ID as
  // free.
  return register_->FindCopy(modelSha256_, id, error).has_value();
}

RecordResult CopiesRegistration::Record(const std::string& id, const std::string& label,
                                        const std::string& path, const std::string& sha256,
                                        std::string& sentence)
{
  // Stored as a full path, so that the record does not depend on the folder the batch was started
  // from. RecordAs stores the file text as given.
  return RecordAs(id, label, vtksys::SystemTools::CollapseFullPath(path), sha256, sentence);
}

RecordResult CopiesRegistration::RecordAs(const std::string& id, const std::string& label,
                                          const std::string& file, const std::string& sha256,
                                          std::string& sentence)
{
  emreg::CopyRecord copy;
  copy.modelSha256 = modelSha256_;
  copy.id = id;
  copy.label = label;
  copy.keyIdentifier = copyOptions_.keyIdentifier;
  copy.batchId = batchId_;
  copy.outputSha256 = sha256;
  copy.file = file;
  emreg::CopyRecord holder;
  std::string error;
  // The register decides again here, because another batch may have taken the ID since Plan
  // looked. Issuing anew to the same recipient counts as recorded.
  switch (register_->RecordCopy(copy, holder, error))
  {
  case emreg::CopyOutcome::Recorded:
  case emreg::CopyOutcome::Reissued:
    return RecordResult::Recorded;
  case emreg::CopyOutcome::Taken:
    // Holder is read in this case only. The sentence speaks of the copy as removed, but no file is
    // touched here: the caller has to remove it on Taken, and on Failed as well.
    sentence = "the ID " + id + " of " + shownModel_ + " went to " + Recipient(holder) +
               " meanwhile (" + holder.time + ", in " + shownLocation_ +
               "), so its copy was removed";
    return RecordResult::Taken;
  case emreg::CopyOutcome::Failed:
    break;
  }
  sentence = "the register " + shownLocation_ + " could not record the copy for " + id + " (" +
             error + "), so the copy was removed";
  return RecordResult::Failed;
}

} // namespace emcli
