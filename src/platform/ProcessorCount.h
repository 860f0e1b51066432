// How many processors this process may run on at once: the CPUs its affinity allows, lowered
// by a CPU quota of its control group (a container's limit) or of its Windows job object. The
// default of every thread count, since a machine's total is not what a process under
// `taskset` or in a container gets.
#ifndef EMWATERMARK_PROCESSORCOUNT_H
#define EMWATERMARK_PROCESSORCOUNT_H

#include <optional>
#include <string>

namespace emw
{

// At least 1. Looked up anew on every call (a few small files on Linux).
unsigned AvailableProcessors();

// The processors a CPU quota allows, rounded up: quota / period, or nothing when there is no
// limit ("max", -1) or the figures make no sense.
std::optional<unsigned> ProcessorsOfQuota(long long quota, long long period);

// The tightest CPU quota on the way from this process's control group to the root, from the
// text of /proc/self/cgroup and the folder where the groups are mounted (/sys/fs/cgroup):
// cgroup v2's cpu.max, or v1's cpu.cfs_quota_us and cpu.cfs_period_us. Nothing without one.
std::optional<unsigned> CgroupProcessorLimit(const std::string& procSelfCgroup,
                                             const std::string& cgroupRoot);

} // namespace emw

#endif
