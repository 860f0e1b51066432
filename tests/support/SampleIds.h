// The watermark IDs the tests embed: one that every test may use, and a second one wherever a
// test needs a different watermark than the first.
#ifndef EMWATERMARK_TESTS_SAMPLEIDS_H
#define EMWATERMARK_TESTS_SAMPLEIDS_H

#include <string>

namespace emwtest
{

inline const std::string kSampleId = "10110011100011110000111110000011";
inline const std::string kOtherSampleId = "01001100011100001111000001111101";

} // namespace emwtest

#endif
