// A batch's part in the register (--registry): the original and the batch recorded once,
// what --resume may keep, and every copy recorded once its file is complete. The register's
// key on (model, ID) is what keeps an ID from two recipients of one model.
#ifndef EMWATERMARK_CLI_COPIESREGISTRATION_H
#define EMWATERMARK_CLI_COPIESREGISTRATION_H

#include "Register.h"

#include <memory>
#include <optional>
#include <string>

namespace emcli
{

// What, besides the ID, shapes a copy's bytes.
struct CopyOptions
{
  bool stlBinary = false;
  std::string keyIdentifier;      // empty without a key
  std::optional<double> strength; // the keyed layer's
};

// What the register says of one copy before the batch makes it.
struct PlannedCopy
{
  std::optional<std::string> refusal; // a sentence: nothing may be written
  std::optional<std::string> keep;    // the SHA-256 of the file in place that --resume keeps
};

enum class RecordResult
{
  Recorded,
  Taken, // another recipient has the ID: the copy must not stay
  Failed
};

class CopiesRegistration
{
public:
  // Opens the register at location (created on first use) and reads the model (its file
  // read for its counts when the register does not know it yet). Nothing with the sentence
  // in error when the register cannot be opened or read.
  static std::unique_ptr<CopiesRegistration> Open(const std::string& location,
                                                  const std::string& model,
                                                  const CopyOptions& options, std::string& error);
  ~CopiesRegistration();

  // For the copy of id (label, whose source line is where) at path: a refusal when another
  // recipient has the ID of this model, or (with resume) when the file in place is a copy of
  // another model or of other options; with resume, the file's hash when it is this very copy.
  PlannedCopy Plan(const std::string& id, const std::string& label, const std::string& where,
                   const std::string& path, const std::string& shownPath, bool resume);

  // Records the model, the key's identifier and the batch, once every copy's plan passed (a
  // refused batch leaves the register as it was); false with the sentence in error.
  bool Begin(std::string& error);

  // Records the complete copy at path (its SHA-256 given), in one transaction. On Taken or
  // Failed, sentence says why.
  RecordResult Record(const std::string& id, const std::string& label, const std::string& path,
                      const std::string& sha256, std::string& sentence);
  // The same for a copy that stays in no file of ours (one sent away): file is what the
  // register says of where it went.
  RecordResult RecordAs(const std::string& id, const std::string& label, const std::string& file,
                        const std::string& sha256, std::string& sentence);

  // Whether the register has a copy of this model with id, for anyone; error set when it
  // cannot tell.
  bool IsIssued(const std::string& id, std::string& error);

  const std::string& ModelSha256() const { return modelSha256_; }
  emreg::Register& Records() { return *register_; }

private:
  CopiesRegistration() = default;

  std::unique_ptr<emreg::Register> register_;
  std::optional<emreg::OriginalRecord> newOriginal_; // to record, when the register lacks it
  std::string shownLocation_, shownModel_, modelSha256_, batchId_, options_;
  CopyOptions copyOptions_;
};

// The canonical text of options, as the register compares batches by it.
std::string CopyOptionsText(const CopyOptions& options);

} // namespace emcli

#endif
