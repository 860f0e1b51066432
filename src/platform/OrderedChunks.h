// Work cut into chunks, produced in parallel and consumed in order: the result is the same
// whatever the number of threads, because each chunk depends only on its own items and the
// chunks are taken up one after the other, in item order. The writers' text and the output
// normals are made this way.
#ifndef EMWATERMARK_ORDEREDCHUNKS_H
#define EMWATERMARK_ORDEREDCHUNKS_H

#include "platform/ClassicNumbers.h"
#include "platform/WorkerThreads.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace emw
{

// Produces items [0, count) in chunks of itemsPerChunk, produce(begin, end, buffer) on
// WorkerThreads() helper threads, and hands each chunk's buffer to consume(buffer) on the calling
// thread, in item order. At most two chunks per thread are held at once. Stops at the first
// consume that returns false (false then). A produce or consume that throws (out of memory)
// stops every helper and passes the exception on; without helpers to be had, the calling thread
// produces every chunk itself.
template <typename Buffer, typename Produce, typename Consume>
bool ProcessChunksInOrder(std::size_t count, std::size_t itemsPerChunk, Produce&& produce,
                          Consume&& consume)
{
  itemsPerChunk = std::max<std::size_t>(1, itemsPerChunk);
  const std::size_t chunks = (count + itemsPerChunk - 1) / itemsPerChunk;
  const std::size_t threads = std::min<std::size_t>(WorkerThreads(), chunks == 0 ? 1 : chunks);
  auto run = [&](std::size_t chunk, Buffer& buffer)
  {
    const std::size_t begin = chunk * itemsPerChunk;
    produce(begin, std::min(count, begin + itemsPerChunk), buffer);
  };
  auto alone = [&]
  {
    Buffer buffer;
    for (std::size_t chunk = 0; chunk < chunks; ++chunk)
    {
      run(chunk, buffer);
      if (!consume(buffer))
      {
        return false;
      }
    }
    return true;
  };
  if (threads <= 1)
  {
    return alone();
  }

  // Chunk k is produced into slot k % window once chunk k - window has been consumed.
  const std::size_t window = threads * 2;
  std::vector<Buffer> slots(window);
  std::vector<char> state(window, 0); // 0 empty, 1 produced, 2 production failed
  std::mutex mutex;
  std::condition_variable changed;
  std::size_t consumed = 0;
  bool stop = false;
  std::atomic<std::size_t> next{0};
  std::exception_ptr failure; // the first produce that threw
  auto work = [&]
  {
    for (;;)
    {
      const std::size_t chunk = next++;
      if (chunk >= chunks)
      {
        return;
      }
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || chunk < consumed + window; });
        if (stop)
        {
          return;
        }
      }
      char produced = 1;
      try
      {
        run(chunk, slots[chunk % window]);
      }
      catch (...)
      {
        produced = 2;
        std::lock_guard<std::mutex> lock(mutex);
        if (!failure)
        {
          failure = std::current_exception();
        }
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        state[chunk % window] = produced;
      }
      changed.notify_all();
    }
  };
  const std::function<void()> producer = work;
  HelperThreads helpers(static_cast<unsigned>(threads), producer);
  if (helpers.Engaged() == 0)
  {
    return alone(); // inside another pass, or no thread to be had
  }
  bool ok = true;
  try
  {
    for (std::size_t chunk = 0; chunk < chunks && ok; ++chunk)
    {
      const std::size_t slot = chunk % window;
      char produced = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return state[slot] != 0; });
        produced = state[slot];
      }
      ok = produced == 1 && consume(slots[slot]);
      {
        std::lock_guard<std::mutex> lock(mutex);
        state[slot] = 0;
        consumed = chunk + 1;
        stop = !ok;
      }
      changed.notify_all();
    }
  }
  catch (...)
  {
    // The helpers wait for room that no consume will make: they are stopped first.
    {
      std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    changed.notify_all();
    helpers.Wait();
    throw;
  }
  helpers.Wait();
  if (failure)
  {
    std::rethrow_exception(failure);
  }
  return ok;
}

// Writes all of text; false on a short write.
bool WriteAll(std::FILE* file, const std::string& text);

inline bool WriteText(std::FILE* file, const std::string& text)
{
  return WriteAll(file, text);
}

// Formats items [0, count) in chunks, format(begin, end, text) appending to an empty text,
// and writes the chunks to file in order (a FILE*, or any file with a WriteText of its own).
// False when a write fails.
template <typename File, typename Format>
bool WriteChunksInOrder(File&& file, std::size_t count, std::size_t itemsPerChunk, Format&& format)
{
  return ProcessChunksInOrder<std::string>(
      count, itemsPerChunk,
      [&](std::size_t begin, std::size_t end, std::string& text)
      {
        text.clear();
        format(begin, end, text);
      },
      [&](const std::string& text) { return WriteText(file, text); });
}

} // namespace emw

#endif
