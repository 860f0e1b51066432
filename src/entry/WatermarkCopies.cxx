#include "entry/WatermarkCopies.h"

#include "EMwatermark.h"
#include "WatermarkLayout.h"
#include "entry/RunMessages.h"
#include "entry/WatermarkRun.h"
#include "io/ModelReading.h"
#include "io/Sha256Digest.h"
#include "platform/TemporaryFiles.h"
#include "platform/TextEncoding.h"
#include "platform/WorkerThreads.h"

#include <vtkPolyData.h>
#include <vtkSmartPointer.h>
#include <vtksys/SystemTools.hxx>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace emw
{

std::string CopyOutputPath(const std::string& inputPath, const std::string& id,
                           const std::string& outDir)
{
  const size_t slash = inputPath.find_last_of("/\\");
  const std::string name = slash == std::string::npos ? inputPath : inputPath.substr(slash + 1);
  const std::string extension = inputPath.size() >= 3 ? inputPath.substr(inputPath.size() - 3) : "";
  std::string stem = name;
  if (name.size() > 4 && name.compare(name.size() - 4, 4, "." + extension) == 0)
  {
    stem = name.substr(0, name.size() - 4);
  }
  std::string path = outDir;
  if (!path.empty() && path.back() != '/' && path.back() != '\\')
  {
    path += '/';
  }
  return path + stem + "-" + id + "." + extension;
}

namespace
{

struct CopyJob
{
  RunSink& sink;
  const MarkedTemplate& marks; // shared, only read
  SharedDigestStart& digests;  // the start of the first copy's digest, for the others'
  const std::vector<CopyRequest>& copies;
  ModelFormat format;
  const CopiesOptions& options;
  const CopyProgressCallback& progress;

  bool Stopped() const { return options.stop != nullptr && options.stop->load(); }
};

// A copy made: its result code and the digest of the file written.
struct CopyMade
{
  int code = EMWATERMARK_OK;
  std::string digest;
  FingerprintFigures fingerprint;
};

// copying, when given, is held while the shared mesh is copied.
CopyMade WriteCopy(const CopyJob& job, size_t i, RunSink& sink, std::mutex* copying = nullptr)
{
  // Each copy is watermarked from the cleaned mesh with its marks raised, which every ID
  // raises alike; its groups and corners are its own.
  auto copy = vtkSmartPointer<vtkPolyData>::New();
  {
    std::unique_lock<std::mutex> lock;
    if (copying != nullptr)
    {
      lock = std::unique_lock<std::mutex>(*copying);
    }
    copy->DeepCopy(job.marks.marked);
  }
  CopyMade made;
  WriteOptions write = job.options.write;
  if (job.options.sha256)
  {
    write.sha256 = &made.digest;
    write.sharedDigest = &job.digests;
  }
  made.code = WatermarkAndWrite(sink, copy, job.copies[i].id, job.format, job.copies[i].outputPath,
                                write, job.options.fingerprint, &made.fingerprint, &job.marks);
  copy = nullptr;
  if (made.code == EMWATERMARK_OK && job.options.digest)
  {
    made.digest = job.options.digest(job.copies[i].outputPath);
  }
  return made;
}

void Report(const CopyJob& job, size_t i, const CopyMade& made)
{
  if (job.progress)
  {
    job.progress(CopyProgress{i, job.copies.size(), job.copies[i].id, job.copies[i].outputPath,
                              made.code, made.digest, made.fingerprint});
  }
}

void WriteCopiesInTurn(const CopyJob& job, CopiesResult& result)
{
  for (size_t i = 0; i < job.copies.size(); ++i)
  {
    if (job.Stopped())
    {
      result.stopped = true;
      return;
    }
    const CopyMade made = WriteCopy(job, i, job.sink);
    Report(job, i, made);
    if (made.code != EMWATERMARK_OK)
    {
      result.code = made.code;
      return;
    }
    ++result.written;
  }
}

// One copy made on a worker thread: its console lines and logs in memory until its turn.
struct CopySlot
{
  std::unique_ptr<RunSink> kept;
  CopyMade made;
  bool threw = false; // ended by an exception, reported as a single call's would be
  bool done = false;
};

// The copies on up to `jobs` threads, begun in ID order; this thread hands each one's console
// lines and progress on in ID order, so that the console, the progress and the logs are what
// the copies one after the other give. The copies begun are always the first ones of the
// list: the stop flag is looked at as each copy is handed out, under the lock that hands it
// out. A failure ends the handing out too; copies under way then are finished.
void WriteCopiesSideBySide(const CopyJob& job, size_t jobs, CopiesResult& result)
{
  const size_t count = job.copies.size();
  // The copies share the processors: each one's own passes get its part of them.
  const ScopedWorkerThreads share(
      std::max(1u, WorkerThreads() / static_cast<unsigned>(std::min(jobs, count))));
  std::vector<CopySlot> slots(count);
  std::mutex mutex; // guards slots, next and closed
  std::condition_variable changed;
  std::mutex copying;   // the shared mesh is copied by one thread at a time
  size_t next = 0;      // copies handed out: [0, next)
  bool closed = false;  // no more are handed out
  bool stopped = false; // closed by the stop flag
  const auto handOut = [&]() -> std::optional<size_t>
  {
    const std::lock_guard<std::mutex> lock(mutex);
    if (!closed && job.Stopped())
    {
      closed = stopped = true;
    }
    if (closed || next >= count)
    {
      return std::nullopt;
    }
    return next++;
  };
  const std::function<void()> work = [&]
  {
    const CallWorkers own; // the passes of this thread's copies
    for (std::optional<size_t> i = handOut(); i; i = handOut())
    {
      CopySlot slot;
      slot.kept = std::make_unique<RunSink>(RunSink::InMemory());
      try
      {
        slot.made = WriteCopy(job, *i, *slot.kept, &copying);
      }
      catch (...)
      {
        slot.made.code = ReportInternalError(*slot.kept);
        slot.threw = true;
      }
      slot.done = true;
      {
        const std::lock_guard<std::mutex> lock(mutex);
        closed = closed || slot.made.code != EMWATERMARK_OK;
        slots[*i] = std::move(slot);
      }
      changed.notify_all();
    }
    changed.notify_all(); // closed, or nothing left
  };
  // Threads of the call's pool; when none can be had, all of them here, one after the other,
  // handed on below.
  HelperThreads workers(static_cast<unsigned>(std::min(jobs, count)), work);
  if (workers.Engaged() == 0)
  {
    work();
  }
  // Only the last copy's logs are written at the end: each earlier one's captured lines and
  // logs are let go once handed on, so that a long list does not keep them all.
  std::unique_ptr<RunSink> last;
  for (size_t i = 0; i < count; ++i)
  {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return slots[i].done || (closed && i >= next); });
    if (!slots[i].done)
    {
      result.stopped = stopped; // never handed out
      break;
    }
    CopySlot& slot = slots[i];
    lock.unlock();
    slot.kept->ReplayLines(job.sink);
    last = std::move(slot.kept);
    if (slot.threw)
    {
      result.code = slot.made.code;
      break;
    }
    Report(job, i, slot.made);
    if (slot.made.code != EMWATERMARK_OK)
    {
      result.code = slot.made.code;
      break;
    }
    ++result.written;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex);
    closed = true; // nothing more to hand out
  }
  workers.Wait();
  if (last != nullptr)
  {
    last->ReplayLogs(job.sink); // what the last copy made leaves, as in one run after the other
  }
}

// Fills result as it goes, so that a failure part of the way keeps the count of copies written.
void WriteCopies(RunSink& sink, const std::string& inputPath,
                 const std::vector<CopyRequest>& copies, const std::string& outDir,
                 const CopiesOptions& options, const CopyProgressCallback& progress,
                 CopiesResult& result)
{
  // As in a single call, the run log comes first and holds the model's counts.
  sink.Log(RunLog::Run, std::string());
  for (const CopyRequest& copy : copies)
  {
    if (copy.id.size() != static_cast<size_t>(kWatermarkLength))
    {
      result.code = EMWATERMARK_BAD_WATERMARK;
      return;
    }
  }
  if (copies.empty())
  {
    return;
  }
  const std::optional<ModelFormat> format = FormatFromPath(inputPath);
  if (!format)
  {
    WriteRunMessage(sink, RunMessage::BadInputType);
    result.code = EMWATERMARK_BAD_INPUT_PATH;
    return;
  }
  if (outDir.empty() || !vtksys::SystemTools::MakeDirectory(outDir) ||
      !vtksys::SystemTools::FileIsDirectory(outDir))
  {
    WriteRunMessage(sink, RunMessage::BadOutputPath);
    result.code = EMWATERMARK_WRITE_FAILED;
    return;
  }
  // What a killed batch left (a copy half written, a manifest's part) goes before this one.
  RemoveLeftTemporaries(outDir);
  for (const CopyRequest& copy : copies)
  {
    if (vtksys::SystemTools::SameFile(inputPath, copy.outputPath))
    {
      WriteRunMessage(sink, RunMessage::OutputIsInput);
      result.code = EMWATERMARK_WRITE_FAILED;
      return;
    }
  }

  const CleanModel model = ReadCleanModel(inputPath, *format);
  if (model.refusal)
  {
    // Shown in the system code page, as a single run's exports show it.
    WriteRefusal(sink, *model.refusal, SystemNarrowFromUtf8(inputPath).value_or(inputPath));
  }
  const vtkIdType points = model.mesh->GetNumberOfPoints();
  WriteCleaningCounts(sink, model.pointsRead, points);
  if (points < kMinimumPoints)
  {
    result.code = EMWATERMARK_TOO_FEW_POINTS;
    return;
  }

  const MarkedTemplate marks = MarkTemplate(model.mesh); // once for all the copies
  SharedDigestStart digests;
  const CopyJob job{sink, marks, digests, copies, *format, options, progress};
  if (options.jobs <= 1 || copies.size() == 1)
  {
    WriteCopiesInTurn(job, result);
  }
  else
  {
    WriteCopiesSideBySide(job, static_cast<size_t>(options.jobs), result);
  }
}

} // namespace

CopiesResult WatermarkCopies(const std::string& inputPath, const std::vector<std::string>& ids,
                             const std::string& outDir, const CopyProgressCallback& progress,
                             int jobs)
{
  std::vector<CopyRequest> copies;
  copies.reserve(ids.size());
  for (const std::string& id : ids)
  {
    copies.push_back(CopyRequest{id, CopyOutputPath(inputPath, id, outDir)});
  }
  CopiesOptions options;
  options.jobs = jobs;
  return WatermarkCopies(inputPath, copies, outDir, options, progress);
}

CopiesResult WatermarkCopies(const std::string& inputPath, const std::vector<CopyRequest>& copies,
                             const std::string& outDir, const CopiesOptions& options,
                             const CopyProgressCallback& progress)
{
  // Copies written before an exception stay and are counted, as before any failing copy.
  CopiesResult result;
  std::optional<RunSink> sink;
  try
  {
    const CallWorkers workers; // every pass of every copy shares them; none outlives the call
    sink.emplace(options.output);
    WriteCopies(*sink, inputPath, copies, outDir, options, progress, result);
  }
  catch (...)
  {
    result.code = sink ? ReportInternalError(*sink) : ReportInternalError();
  }
  return result;
}

} // namespace emw
