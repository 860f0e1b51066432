/*
 * Keeps a write past the file-size limit from ending the process, by ignoring SIGXFSZ everywhere
 * or by blocking it in one thread. The block's constructor saves the old mask and whether the
 * signal was pending, and its destructor relies on both, so the two must run on the same thread.
 */
#include "platform/FileSizeSignal.h"

#ifndef _WIN32
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#endif

namespace emw
{

#ifdef _WIN32

void IgnoreFileSizeSignal() {}

FileSizeSignalBlock::FileSizeSignalBlock() {}

FileSizeSignalBlock::~FileSizeSignalBlock() {}

#else

static_assert(sizeof(sigset_t) <= sizeof(unsigned char[128]), "a mask fits the storage");

void IgnoreFileSizeSignal()
{
  std::signal(SIGXFSZ, SIG_IGN);
}

FileSizeSignalBlock::FileSizeSignalBlock()
{
  sigset_t block, previous;
  sigemptyset(&block);
  sigaddset(&block, SIGXFSZ);
  if (pthread_sigmask(SIG_BLOCK, &block, &previous) != 0)
  {
    return;
  }
  std::memcpy(previous_, &previous, sizeof previous);
  restore_ = true;
  sigset_t pending;
  pendingBefore_ = sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1;
}

FileSizeSignalBlock::~FileSizeSignalBlock()
{
  if (!restore_)
  {
    return;
  }
  sigset_t previous;
  std::memcpy(&previous, previous_, sizeof previous);
  // If the caller already had the signal blocked, it stays blocked after the restore and needs no
  // draining.
  if (!pendingBefore_ && sigismember(&previous, SIGXFSZ) != 1)
  {
    // A write past the limit left the signal pending on this thread: take it off, or it
    // would end the process once unblocked.
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGXFSZ);
    const timespec now{0, 0};
    sigset_t pending;
    // The zero timeout makes sigtimedwait poll instead of wait.
    while (sigpending(&pending) == 0 && sigismember(&pending, SIGXFSZ) == 1 &&
           sigtimedwait(&only, nullptr, &now) == SIGXFSZ)
    {
    }
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

#endif

} // namespace emw
