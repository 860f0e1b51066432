// The geometric layer's options of embed (--key KEYFILE, --strength S), the line that reports
// what it did to a copy, and `emwatermark key new KEYFILE`.
#ifndef EMWATERMARK_CLI_FINGERPRINTOPTIONS_H
#define EMWATERMARK_CLI_FINGERPRINTOPTIONS_H

#include "CommandOptions.h"

#include "fingerprint/FingerprintEmbedding.h"

#include <optional>
#include <string>
#include <vector>

namespace emcli
{

// What a run with --key records: never the key, only its identifier.
struct FingerprintSetting
{
  emw::FingerprintRequest request;
  std::string keyIdentifier;
};

// Reads --key and --strength for a run over model (UTF-8). False after writing the reason to
// standard error (exit 2); true with setting empty when --key is not given.
bool ReadFingerprintOptions(const ParsedOptions& parsed, const std::string& model,
                            std::optional<FingerprintSetting>& setting);

// "fingerprint: key 0123456789abcdef, strength 0.0001 of the diagonal: largest displacement
// ..., RMS ..., Hausdorff original->copy ..., copy->original ..., normals turned at most ...°"
std::string DescribeFingerprint(const FingerprintSetting& setting,
                                const emw::FingerprintFigures& figures);

// `key new KEYFILE`.
int RunKey(const std::vector<std::string>& args);

} // namespace emcli

#endif
