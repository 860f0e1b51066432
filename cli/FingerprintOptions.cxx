/*
 * Turns --key and --strength into the request for the geometric layer, words the line on what that
 * layer did to a copy, and creates key files. ReadFingerprintOptions checks the strength, then
 * reads the key file, then takes the model's digest, and hands over a setting only when all of it
 * has succeeded. That setting holds the key itself inside the request and, beside it, the
 * identifier, which is the only part DescribeFingerprint prints. RunKey stands apart and writes
 * the file that a later --key names.
 */
#include "FingerprintOptions.h"

#include "Commands.h"

#include "fingerprint/FingerprintKey.h"
#include "fingerprint/FingerprintPattern.h"

#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

namespace emcli
{
namespace
{

const char* const kKeyHelp =
    "usage: emwatermark key new KEYFILE\n"
    "\n"
    "Writes a new fingerprint key: 32 random bytes from the system's generator, in a new file\n"
    "readable by its owner only. Refuses to replace a file that is there. embed --key KEYFILE\n"
    "moves every copy's points by its recipient's pattern, which only this key can compute;\n"
    "trace --key KEYFILE reads it back. Keep the key secret and safe: a lost key cannot trace\n"
    "the geometric layer of the copies made with it.\n"
    "\n"
    "Exits 0 when the key was written, 1 when it could not be, 2 on a usage error.\n";

} // namespace

bool ReadFingerprintOptions(const ParsedOptions& parsed, const std::string& model,
                            std::optional<FingerprintSetting>& setting)
{
  // Cleared first and filled only at the very end, so a caller never sees a half-made setting or
  // one left from an earlier call.
  setting.reset();
  if (!parsed.Has("--key"))
  {
    // A strength without a key would have no effect, so it is refused instead of being silently
    // ignored.
    if (parsed.Has("--strength"))
    {
      std::cerr << "emwatermark: --strength applies to the geometric layer: give --key KEYFILE\n";
      return false;
    }
    return true;
  }
  FingerprintSetting made;
  if (parsed.Has("--strength"))
  {
    const std::string text = parsed.Value("--strength");
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The end pointer must reach the end of the text, which refuses "0.001x". The range tests are
    // written as negations because strtod accepts "nan" and every comparison with NaN is false:
    // value <= 0 would let it through, !(value > 0) does not.
    if (text.empty() || end != text.c_str() + text.size() || !(value > 0) ||
        !(value <= emw::kLargestFingerprintStrength))
    {
      std::cerr << "emwatermark: --strength takes the peak displacement as a fraction of the "
                   "bounding box's diagonal, above 0 and at most "
                << emw::kLargestFingerprintStrength << ", not " << text << "\n";
      return false;
    }
    made.request.strength = value;
  }
  std::string error;
  const std::optional<emw::FingerprintKey> key = emw::ReadKeyFile(parsed.Value("--key"), error);
  if (!key)
  {
    std::cerr << "emwatermark: the key " << parsed.Value("--key") << " cannot be read: " << error
              << "\n";
    return false;
  }
  // The digest of the original goes into the request with the key, so the model has to be readable
  // already at this point.
  const std::optional<emw::ModelDigest> digest = emw::ModelFileDigest(model);
  if (!digest)
  {
    std::cerr << "emwatermark: " << model << " cannot be read\n";
    return false;
  }
  made.request.key = *key;
  made.request.original = *digest;
  made.keyIdentifier = emw::KeyIdentifier(*key);
  setting = made;
  return true;
}

std::string DescribeFingerprint(const FingerprintSetting& setting,
                                const emw::FingerprintFigures& figures)
{
  std::ostringstream line;
  // Three significant digits, not three decimals: 0.000123456 prints as 0.000123 and 0.0000123456
  // as 1.23e-05.
  line.precision(3);
  line << "fingerprint: key " << setting.keyIdentifier << ", strength " << setting.request.strength
       << " of the diagonal";
  // When nothing was applied the line ends here, leaving out figures that would describe no
  // change.
  if (!figures.applied)
  {
    line << ": no point moved";
    return line.str();
  }
  if (figures.bumpCount > 0)
  {
    line << ", " << figures.bumpCount << " bumps of radius " << figures.radius;
  }
  line << ": largest displacement " << figures.largestDisplacement << ", RMS "
       << figures.rmsDisplacement << ", Hausdorff original->copy "
       << figures.hausdorffOriginalToCopy << ", copy->original " << figures.hausdorffCopyToOriginal
       << " (of the diagonal), normals turned at most " << figures.largestNormalTurnDegrees
       << " degrees";
  return line.str();
}

int RunKey(const std::vector<std::string>& args)
{
  const ParsedOptions parsed = ParseOptions(args, {});
  if (parsed.help)
  {
    std::cout << kKeyHelp;
    return kExitOk;
  }
  if (!parsed.error.empty() || parsed.positional.size() != 2 || parsed.positional[0] != "new")
  {
    if (!parsed.error.empty())
    {
      std::cerr << "emwatermark: " << parsed.error << "\n";
    }
    std::cerr << "usage: emwatermark key new KEYFILE\n";
    return kExitUsage;
  }
  const std::string& path = parsed.positional[1];
  std::string error;
  if (!emw::WriteNewKeyFile(path, error))
  {
    std::cerr << "emwatermark: the key " << path << " cannot be written: " << error << "\n";
    return kExitFailed;
  }
  // The file is read back to get the identifier for the message. If that fails, the line goes
  // without it and the exit code is still 0, since the write itself succeeded.
  std::optional<emw::FingerprintKey> key = emw::ReadKeyFile(path, error);
  std::cout << "wrote a new key to " << path;
  if (key)
  {
    std::cout << " (identifier " << emw::KeyIdentifier(*key) << ")";
  }
  std::cout << "\n";
  return kExitOk;
}

} // namespace emcli
