#pragma once
// The cores this process may run on, which sets how many threads a
// conversion uses by default: the processors of its affinity mask (taskset,
// a container's cpuset), fewer when its cgroup limits its CPU time to a
// quota of fewer cores (a container's --cpus).
#include <string_view>

// The processors the calling thread may run on, at most the cores of its
// cgroup's CPU quota; at least 1.
[[nodiscard]] int usableCores();

// The cores of the calling process's cgroup CPU quota, rounded up (a quota
// of 1.5 cores is 2), the tightest of its cgroup and those above it;
// 0 when none sets a quota.
[[nodiscard]] int quotaCores();

// The cores of a quota of QUOTA microseconds in every PERIOD, rounded up;
// 0 for no quota (QUOTA or PERIOD not positive).
[[nodiscard]] int coresOfQuota(long long quota, long long period);

// The cores of the text of a cgroup v2 cpu.max file ("150000 100000",
// "max 100000"); 0 for no quota and for text of another form.
[[nodiscard]] int coresOfCpuMax(std::string_view text);
