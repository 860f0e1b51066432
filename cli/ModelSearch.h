// trace --registry without --original: which registered model a suspect is a copy of, by the
// shape signature, and the IDs issued of each of the nearest.
#ifndef EMWATERMARK_CLI_MODELSEARCH_H
#define EMWATERMARK_CLI_MODELSEARCH_H

#include "tracing/Accusation.h"

#include <optional>
#include <string>
#include <vector>

namespace emcli
{

struct CandidateModel
{
  std::string name;   // as registered: a plain file name
  std::string sha256; // of the original's file, which the file in the models folder must have
  std::string path;   // the file in the models folder
  double distance = 0.0;
  std::vector<emw::IssuedId> issued; // the register's copies of it
};

// The registered originals nearest the suspect's shape, nearest first, at most count of them:
// only those with a signature, a file of that name and digest in modelsDir, and issued copies.
// Nothing, with the sentence in error, when the register or the suspect cannot be read or no
// registered model qualifies.
std::optional<std::vector<CandidateModel>>
NearestRegisteredModels(const std::string& location, const std::string& suspect,
                        const std::string& modelsDir, size_t count, std::string& error);

} // namespace emcli

#endif
