/*
 * Starts from the processors the scheduler lets this process use and lowers that number to the
 * tightest CPU quota found. On Linux the quota comes from the control group files: each line of
 * the process's group list is turned into candidate folders, each folder is read as v2 or v1, and
 * Tighten keeps the smallest result. On Windows it comes from the job object. A source that is
 * missing or cannot be parsed counts as no limit, so the lookup itself never fails.
 */
#include "platform/ProcessorCount.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#elif defined(__linux__)
#include <sched.h>
#endif

namespace emw
{
namespace
{

// A file that cannot be opened gives an empty string, on which the parsers below fail and report
// no limit.
std::string FileText(const std::string& path)
{
  std::ifstream file(path);
  std::ostringstream text;
  text << file.rdbuf();
  return file ? text.str() : std::string();
}

// An empty found leaves limit alone, so folders without a quota never loosen one found earlier.
void Tighten(std::optional<unsigned>& limit, std::optional<unsigned> found)
{
  if (found && (!limit || *found < *limit))
  {
    limit = found;
  }
}

// The folder and its parents up to the mount point: the quota of any of them holds.
std::vector<std::string> GroupAndParents(const std::string& mount, std::string group)
{
  std::vector<std::string> folders;
  // The root group "/" becomes empty here, so that only the mount point itself is listed.
  while (!group.empty() && group.back() == '/')
  {
    group.pop_back();
  }
  for (;;)
  {
    // For mount "/m" and group "/a/b" this lists "/m/a/b", "/m/a" and "/m", in that order.
    folders.push_back(mount + group);
    const size_t slash = group.find_last_of('/');
    if (group.empty() || slash == std::string::npos)
    {
      break;
    }
    group.erase(slash);
  }
  return folders;
}

std::optional<unsigned> V2Limit(const std::string& folder)
{
  std::istringstream text(FileText(folder + "/cpu.max"));
  std::string quota;
  long long period = 0;
  // The file holds the quota and the period: "150000 100000" gives 2 processors, "max 100000"
  // gives no limit.
  if (!(text >> quota >> period) || quota == "max")
  {
    return std::nullopt;
  }
  // stoll throws on text that is not a number or is out of range; either is taken as no limit.
  try
  {
    return ProcessorsOfQuota(std::stoll(quota), period);
  }
  catch (...)
  {
    return std::nullopt;
  }
}

std::optional<unsigned> V1Limit(const std::string& folder)
{
  long long quota = 0;
  long long period = 0;
  std::istringstream quotaText(FileText(folder + "/cpu.cfs_quota_us"));
  std::istringstream periodText(FileText(folder + "/cpu.cfs_period_us"));
  if (!(quotaText >> quota) || !(periodText >> period))
  {
    return std::nullopt;
  }
  return ProcessorsOfQuota(quota, period);
}

bool HasController(const std::string& list, const std::string& controller)
{
  std::istringstream names(list);
  for (std::string name; std::getline(names, name, ',');)
  {
    // Whole names are compared, so "cpuset" does not pass for "cpu".
    if (name == controller)
    {
      return true;
    }
  }
  return false;
}

unsigned AffinityProcessors()
{
#if defined(_WIN32)
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) != 0 && process != 0)
  {
    unsigned count = 0;
    // Each step clears the lowest set bit, so the loop runs once per allowed processor: 0b1011
    // takes three steps.
    for (; process != 0; process &= process - 1)
    {
      ++count;
    }
    return count;
  }
#elif defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // The call fails when the kernel's mask is larger than cpu_set_t; the hardware count below then
  // serves instead.
  if (sched_getaffinity(0, sizeof(set), &set) == 0)
  {
    const int count = CPU_COUNT(&set);
    if (count > 0)
    {
      return static_cast<unsigned>(count);
    }
  }
#endif
  // hardware_concurrency may return 0 when the count is unknown.
  return std::max(1u, std::thread::hardware_concurrency());
}

#if defined(_WIN32)
// A hard cap on the job object's CPU rate, in hundredths of a percent of all processors.
std::optional<unsigned> JobObjectLimit()
{
  JOBOBJECT_CPU_RATE_CONTROL_INFORMATION rate = {};
  if (QueryInformationJobObject(nullptr, JobObjectCpuRateControlInformation, &rate, sizeof(rate),
                                nullptr) == 0)
  {
    return std::nullopt;
  }
  const DWORD capped = JOB_OBJECT_CPU_RATE_CONTROL_ENABLE | JOB_OBJECT_CPU_RATE_CONTROL_HARD_CAP;
  if ((rate.ControlFlags & capped) != capped)
  {
    return std::nullopt;
  }
  // CpuRate is a share of the whole machine, so it is scaled by the processor count: a rate of
  // 2500 on 8 processors gives 20000 / 10000, or 2.
  return ProcessorsOfQuota(static_cast<long long>(rate.CpuRate) *
                               std::max(1u, std::thread::hardware_concurrency()),
                           10000);
}
#endif

} // namespace

std::optional<unsigned> ProcessorsOfQuota(long long quota, long long period)
{
  if (quota <= 0 || period <= 0)
  {
    return std::nullopt;
  }
  // Rounds up, so half a processor still counts as one: 50000 / 100000 gives 1, and 150000 /
  // 100000 gives 2.
  const long long processors = (quota + period - 1) / period;
  // The cap of 65536 keeps a huge quota within unsigned.
  return static_cast<unsigned>(std::min<long long>(processors, 1 << 16));
}

std::optional<unsigned> CgroupProcessorLimit(const std::string& procSelfCgroup,
                                             const std::string& cgroupRoot)
{
  std::optional<unsigned> limit;
  std::istringstream lines(procSelfCgroup);
  for (std::string line; std::getline(lines, line);)
  {
    // "hierarchy-id:controllers:path"; v2 is "0::path".
    const size_t first = line.find(':');
    // "4:cpu,cpuacct:/a" splits into controllers "cpu,cpuacct" and group "/a". Only the first two
    // colons divide the line, so the path may contain more.
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos)
    {
      continue;
    }
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string group = line.substr(second + 1);
    if (line.compare(0, first, "0") == 0 && controllers.empty())
    {
      for (const std::string& folder : GroupAndParents(cgroupRoot, group))
      {
        Tighten(limit, V2Limit(folder));
      }
      // A v2 mount beside v1 ones (the hybrid layout).
      for (const std::string& folder : GroupAndParents(cgroupRoot + "/unified", group))
      {
        Tighten(limit, V2Limit(folder));
      }
    }
    else if (HasController(controllers, "cpu"))
    {
      // The controller's mount may bear the full list or a shorter name, so each is tried; those
      // that do not exist add no limit.
      for (const std::string& mount :
           {cgroupRoot + "/" + controllers, cgroupRoot + "/cpu", cgroupRoot + "/cpu,cpuacct"})
      {
        for (const std::string& folder : GroupAndParents(mount, group))
        {
          Tighten(limit, V1Limit(folder));
        }
      }
    }
  }
  return limit;
}

unsigned AvailableProcessors()
{
  unsigned processors = AffinityProcessors();
#if defined(_WIN32)
  if (const std::optional<unsigned> limit = JobObjectLimit())
  {
    processors = std::min(processors, *limit);
  }
#elif defined(__linux__)
  if (const std::optional<unsigned> limit =
          CgroupProcessorLimit(FileText("/proc/self/cgroup"), "/sys/fs/cgroup"))
  {
    processors = std::min(processors, *limit);
  }
#endif
  return std::max(1u, processors);
}

} // namespace emw
