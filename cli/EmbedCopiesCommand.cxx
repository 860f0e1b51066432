// `emwatermark embed MODEL --ids FILE --out-dir DIR [--jobs N]`: fingerprinting, one copy per
// ID, N at a time (one per core unless given).
#include "Commands.h"

#include "EMwatermark.h"
#include "entry/WatermarkCopies.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <thread>

#if defined(_WIN32)
#include <io.h>
#define EMCLI_ISATTY(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define EMCLI_ISATTY(stream) (isatty(fileno(stream)) != 0)
#endif

namespace emcli
{
namespace
{

const char* const kCopiesUsage =
    "usage: emwatermark embed MODEL --ids FILE --out-dir DIR [--jobs N]\n";

struct CopiesArgs
{
  std::string model, idsFile, outDir;
  int jobs = 0; // 0: one per core
};

// A positive count of at most 1024 copies at a time.
bool ParseJobs(const std::string& text, int& jobs)
{
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos)
  {
    return false;
  }
  jobs = std::stoi(text);
  return jobs >= 1 && jobs <= 1024;
}

bool ParseCopiesArgs(const std::vector<std::string>& args, CopiesArgs& parsed)
{
  std::vector<std::string> positional;
  bool haveIds = false, haveOutDir = false, haveJobs = false;
  for (size_t i = 0; i < args.size(); ++i)
  {
    if (args[i] == "--jobs")
    {
      if (haveJobs || i + 1 >= args.size() || !ParseJobs(args[++i], parsed.jobs))
      {
        return false;
      }
      haveJobs = true;
      continue;
    }
    const bool isIds = args[i] == "--ids", isOutDir = args[i] == "--out-dir";
    if (!isIds && !isOutDir)
    {
      positional.push_back(args[i]);
      continue;
    }
    bool& seen = isIds ? haveIds : haveOutDir;
    if (seen || i + 1 >= args.size())
    {
      return false;
    }
    seen = true;
    (isIds ? parsed.idsFile : parsed.outDir) = args[++i];
  }
  if (positional.size() != 1 || !haveIds || !haveOutDir)
  {
    return false;
  }
  parsed.model = positional.front();
  return true;
}

std::string DescribeIdLine(const emw::IdLineError& error)
{
  switch (error.problem)
  {
  case emw::IdLineProblem::WrongLength:
    return "an ID must be 32 characters, this one has " + std::to_string(error.text.size());
  case emw::IdLineProblem::NotBinary:
    return "an ID must hold only 0 and 1";
  case emw::IdLineProblem::Duplicate:
    return "the same ID as line " + std::to_string(error.firstLine);
  }
  return "bad line";
}

// Holds what the library writes to the console while the copies are made: a progress bar
// would be torn apart by three summaries per copy. Replayed when the run fails.
class ConsoleCapture
{
public:
  ConsoleCapture()
      : out_(std::cout.rdbuf(captured_.rdbuf())), err_(std::cerr.rdbuf(captured_.rdbuf())),
        console_(out_)
  {
  }
  ~ConsoleCapture()
  {
    std::cout.rdbuf(out_);
    std::cerr.rdbuf(err_);
  }
  ConsoleCapture(const ConsoleCapture&) = delete;
  ConsoleCapture& operator=(const ConsoleCapture&) = delete;

  std::ostream& Console() { return console_; } // the real standard output
  void Discard() { captured_.str(std::string()); }
  std::string Captured() const { return captured_.str(); }

private:
  std::ostringstream captured_;
  std::streambuf* out_;
  std::streambuf* err_;
  std::ostream console_;
};

void DrawBar(std::ostream& console, const emw::CopyProgress& step)
{
  constexpr size_t kWidth = 30;
  const size_t done = step.index + 1;
  const size_t filled = done * kWidth / step.total;
  console << "\r[" << std::string(filled, '#') << std::string(kWidth - filled, '.') << "] " << done
          << "/" << step.total << " " << step.outputPath << "\x1b[K" << std::flush;
}

} // namespace

int RunEmbedCopies(const std::vector<std::string>& args)
{
  CopiesArgs parsed;
  if (!ParseCopiesArgs(args, parsed))
  {
    std::cerr << kCopiesUsage;
    return kExitUsage;
  }
  std::ifstream file(parsed.idsFile, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  if (!file.is_open() || file.bad())
  {
    std::cerr << "emwatermark: cannot read the ID list " << parsed.idsFile << "\n";
    return kExitUsage;
  }
  const emw::IdList list = emw::ParseIdList(text.str());
  for (const emw::IdLineError& error : list.errors)
  {
    std::cerr << parsed.idsFile << ":" << error.line << ": " << DescribeIdLine(error) << ": "
              << error.text << "\n";
  }
  if (!list.errors.empty())
  {
    std::cerr << "emwatermark: " << parsed.idsFile << ": " << list.errors.size()
              << " bad line(s); nothing was written\n";
    return kExitUsage;
  }
  if (list.ids.empty())
  {
    std::cerr << "emwatermark: " << parsed.idsFile << " holds no IDs; nothing was written\n";
    return kExitUsage;
  }

  const std::string zero(32, '0');
  for (const std::string& id : list.ids)
  {
    if (id == zero)
    {
      // As for a single embed: an unmarked regular mesh reads back as the all-zero codeword.
      std::cerr << "emwatermark: warning: " << parsed.idsFile
                << " lists the all-zero watermark, which cannot be read back as found (extract "
                   "reports it as damaged); prefer another ID\n";
    }
  }

  const bool terminal = EMCLI_ISATTY(stdout);
  emw::CopiesResult result;
  std::string captured, failedId;
  {
    ConsoleCapture capture;
    result = emw::WatermarkCopies(
        parsed.model, list.ids, parsed.outDir,
        [&](const emw::CopyProgress& step)
        {
          if (step.code != EMWATERMARK_OK)
          {
            failedId = step.id;
            return;
          }
          capture.Discard();
          if (terminal)
          {
            DrawBar(capture.Console(), step);
          }
          else
          {
            capture.Console() << "[" << step.index + 1 << "/" << step.total << "] "
                              << step.outputPath << std::endl;
          }
        },
        parsed.jobs > 0 ? parsed.jobs
                        : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    if (terminal && result.written > 0)
    {
      capture.Console() << "\n";
    }
    captured = capture.Captured();
  }

  if (result.code != EMWATERMARK_OK)
  {
    std::cout << captured << std::flush;
    std::cerr << "emwatermark: " << parsed.model << ": ";
    if (!failedId.empty())
    {
      std::cerr << "the copy for " << failedId << ": ";
    }
    std::cerr << DescribeResultCode(result.code) << " (code " << result.code << "); "
              << result.written << " of " << list.ids.size() << " copies written\n";
    return FailureExit(result.code, kExitFailed);
  }
  std::cout << "wrote " << result.written << " copies of " << parsed.model << " into "
            << parsed.outDir << "\n";
  return kExitOk;
}

} // namespace emcli
