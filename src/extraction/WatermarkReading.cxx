/*
 * Maps a reading's verdict and reason to text through two independent switches with no state. The
 * strings are literals, so the pointers stay valid for the whole run and callers must not free
 * them.
 */
#include "extraction/WatermarkReading.h"

namespace emw
{

const char* VerdictName(ExtractionVerdict verdict)
{
  switch (verdict)
  {
  case ExtractionVerdict::Found:
    return "found";
  case ExtractionVerdict::Damaged:
    return "damaged";
  case ExtractionVerdict::NotFound:
    return "not found";
  }
  // Reached only by a value that is no enumerator, such as a cast integer. With no default label
  // in the switch, compilers can warn when a new enumerator lacks a case.
  return "not found";
}

const char* ReasonKey(ExtractionReason reason)
{
  switch (reason)
  {
  case ExtractionReason::None:
    return "";
  case ExtractionReason::NoTopVertex:
    return "no-vertex";
  case ExtractionReason::TooManyTopVertices:
    return "top-valence-shared";
  case ExtractionReason::ValenceTooClose:
    return "valence-margin";
  case ExtractionReason::NoFan:
    return "no-fan";
  case ExtractionReason::UncertainGroups:
    return "uncertain-groups";
  case ExtractionReason::Uncorrectable:
    return "uncorrectable";
  case ExtractionReason::ReliableGroupWrong:
    return "clear-group-wrong";
  case ExtractionReason::MarksDisagree:
    return "marks-disagree";
  case ExtractionReason::NaturalOrder:
    return "natural-order";
  case ExtractionReason::CornerMapTied:
    return "corner-map-tied";
  }
  return "";
}

} // namespace emw
