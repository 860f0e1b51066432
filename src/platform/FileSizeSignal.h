// The signal a write past the process's file-size limit raises (SIGXFSZ), which ends the
// process by default: a file that grows too large is to fail as a write, with EFBIG, instead.
// Windows has no such signal: both do nothing there.
#ifndef EMWATERMARK_FILESIZESIGNAL_H
#define EMWATERMARK_FILESIZESIGNAL_H

namespace emw
{

// For a program of ours: the signal ignored for the whole process.
void IgnoreFileSizeSignal();

// For the library's writes, in a host whose handlers are its own: while it lives, the signal is
// blocked in the calling thread, whose writes past the limit then fail; one raised meanwhile is
// taken off before the thread's mask comes back (one pending before stays pending).
class FileSizeSignalBlock
{
public:
  FileSizeSignalBlock();
  ~FileSizeSignalBlock();
  FileSizeSignalBlock(const FileSizeSignalBlock&) = delete;
  FileSizeSignalBlock& operator=(const FileSizeSignalBlock&) = delete;

private:
  bool restore_ = false;        // the mask is to be set back
  bool pendingBefore_ = false;  // one was pending already: it is the host's to take
  unsigned char previous_[128]; // the thread's mask before (a sigset_t on POSIX)
};

} // namespace emw

#endif
