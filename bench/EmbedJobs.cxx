// The command run through the shell, as a user runs it, timed from outside.
#include "EmbedJobs.h"

#include <vtksys/SystemTools.hxx>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace emwbench
{
namespace
{

// Times the command-line program from outside, for several job counts on the same model and the
// same list of IDs. MeasureEmbedJobs first looks for --jobs in the help text, then writes the ID
// file, then runs the command through the shell and keeps the best time per job count. Paths are
// put in single quotes here, because they become part of a shell command: it's becomes 'it'\''s'.
// A failure anywhere leaves measured false and a reason in why.
std::string Quoted(const std::string& text)
{
  std::string quoted = "'";
  for (char c : text)
  {
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  }
  return quoted + "'";
}

// A file that cannot be opened gives an empty text, which the caller then treats like a help text
// without --jobs.
std::string Slurp(const std::string& path)
{
  std::ifstream file(path);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// The highest bit comes first, so the text has 32 digits, leading zeros included. For i = 0 it
// begins with 00100101, the digits of hexadecimal 25.
std::string IdText(int i)
{
  // An odd multiplier is a bijection modulo 2^32: every ID differs.
  const unsigned bits = 0x2545F491u * static_cast<unsigned>(i + 1);
  std::string id;
  for (int k = 31; k >= 0; --k)
  {
    id += ((bits >> k) & 1u) ? '1' : '0';
  }
  return id;
}

} // namespace

EmbedJobsFigures MeasureEmbedJobs(const std::string& cliPath, const std::string& modelPath,
                                  const std::string& modelLabel, const std::string& workDir,
                                  int ids, const std::vector<int>& jobCounts, int repeat)
{
  EmbedJobsFigures figures;
  figures.modelLabel = modelLabel;
  figures.ids = ids;
  if (cliPath.empty())
  {
    figures.why = "the command was not built";
    return figures;
  }
  const std::string dir = workDir + "/jobs";
  vtksys::SystemTools::MakeDirectory(dir);
  const std::string help = dir + "/help.txt";
  // The exit status is not used; the text decides. Error output is captured too, in case the help
  // is printed there.
  std::system((Quoted(cliPath) + " embed --help > " + Quoted(help) + " 2>&1").c_str());
  if (Slurp(help).find("--jobs") == std::string::npos)
  {
    figures.why = "`emwatermark embed` has no --jobs";
    return figures;
  }
  const std::string idFile = dir + "/ids.txt";
  {
    std::ofstream list(idFile);
    for (int i = 0; i < ids; ++i)
    {
      list << IdText(i) << "\n";
    }
  }
  // The runs are stored in the order of jobCounts, and the goal takes the first as its baseline,
  // so 1 has to come first. repeat must be at least 1, or the time would stay 0.
  for (int jobs : jobCounts)
  {
    JobsRun run;
    run.jobs = jobs;
    for (int r = 0; r < repeat; ++r)
    {
      const std::string out = dir + "/out";
      vtksys::SystemTools::RemoveADirectory(out);
      std::cerr << "[bench] embed --ids (" << ids << " IDs) --jobs " << jobs << ", run " << r + 1
                << "/" << repeat << "\n";
      // The shell enters dir before it starts the command, so relative paths would be resolved
      // from there and not from the caller's folder. The log is overwritten by each repeat and
      // holds the last one.
      const std::string command = "cd " + Quoted(dir) + " && " + Quoted(cliPath) + " embed " +
                                  Quoted(modelPath) + " --ids " + Quoted(idFile) + " --out-dir " +
                                  Quoted(out) + " --jobs " + std::to_string(jobs) + " > " +
                                  Quoted(dir + "/jobs-" + std::to_string(jobs) + ".log") + " 2>&1";
      const auto start = std::chrono::steady_clock::now();
      const int status = std::system(command.c_str());
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      // The output is removed after the clock has stopped, so the removal is not timed, and before
      // the status is checked, so a failed run leaves none behind either.
      vtksys::SystemTools::RemoveADirectory(out);
      if (status != 0)
      {
        figures.why = "embed --jobs " + std::to_string(jobs) + " failed (see " + dir + "/jobs-" +
                      std::to_string(jobs) + ".log)";
        // Times already taken for other job counts are dropped, so a partial series is not judged.
        figures.runs.clear();
        return figures;
      }
      // The first repeat sets the time; taking the minimum with the initial 0 would keep 0
      // forever.
      run.seconds = r == 0 ? seconds : std::min(run.seconds, seconds);
    }
    figures.runs.push_back(run);
  }
  figures.measured = true;
  return figures;
}

} // namespace emwbench
