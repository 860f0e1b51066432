// Faces without corners. Each takes one byte of a binary file and a cell's memory once read,
// and cleaning drops them all: a file of them alone holds a hundred million in 100 MB. They are
// read while they are no more than the faces with corners, and a first kSpareEmptyFaces, so
// that what a file's faces cost stays bounded by what its faces with corners hold.
#ifndef EMWATERMARK_PLYEMPTYFACES_H
#define EMWATERMARK_PLYEMPTYFACES_H

#include <cstdint>

namespace emw
{

constexpr int64_t kSpareEmptyFaces = 1024;

// Counts a face element's faces as they are read.
class EmptyFaceCount
{
public:
  // Counts a face of length corners; false once the faces without corners are too many.
  bool Add(int64_t length)
  {
    (length == 0 ? empty_ : withCorners_) += 1;
    return empty_ <= withCorners_ + kSpareEmptyFaces;
  }
  int64_t Empty() const { return empty_; }
  int64_t WithCorners() const { return withCorners_; }

private:
  int64_t empty_ = 0, withCorners_ = 0;
};

// The most faces that bytes can hold within that bound, when a face with corners takes at
// least faceBytes of them.
inline uint64_t MostFacesHeld(uint64_t bytes, uint64_t faceBytes)
{
  return 2 * (bytes / faceBytes) + static_cast<uint64_t>(kSpareEmptyFaces);
}

} // namespace emw

#endif
