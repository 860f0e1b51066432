// What the fast-path fuzz targets share: the input written to a scratch file, VTK's messages
// kept off the fuzzer's output, and a stop that names the difference found.
#ifndef EMWATERMARK_FUZZ_FASTREADINGFUZZER_H
#define EMWATERMARK_FUZZ_FASTREADINGFUZZER_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace emwfuzz
{

// Silences the console error stream and VTK's warnings; call from LLVMFuzzerInitialize.
void QuietOutput();

// The bytes in a file of this process's own, with the given extension.
const std::string& WriteScratch(const uint8_t* data, size_t size, const char* extension);
void RemoveScratch();

// Aborts with the difference on the real standard error when there is one.
void RequireSame(const std::string& difference, const char* what);

} // namespace emwfuzz

#endif
