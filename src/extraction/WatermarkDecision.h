// The decision whether the marks' votes carry a watermark, and which.
#ifndef EMWATERMARK_WATERMARKDECISION_H
#define EMWATERMARK_WATERMARKDECISION_H

#include "extraction/WatermarkReading.h"

namespace emw
{

// Decides on the marks' votes (reading.marks[m].groups) and fills the verdict, its reason,
// the pooled votes, the codeword read and, when found, the watermark. Every set of marks is
// decided on its own, so that a mark whose surroundings were cut or whose groups are all ties
// cannot spoil the others. The watermark is found when some sets decode reliably and all of
// those agree; the largest of them is reported.
void DecideOnMarks(WatermarkReading& reading);

} // namespace emw

#endif
