#include "driver/cores.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <string>
#include <thread>

namespace {

// The text of a small file (a cgroup file is one line), at most 4 KiB of
// it; empty when it cannot be read.
std::string readSmallFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    char buf[4096];
    std::size_t size = 0;
    while (size < sizeof buf) {
        const ssize_t n = ::read(fd, buf + size, sizeof buf - size);
        if (n <= 0) break;
        size += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return std::string(buf, size);
}

// The number at the start of `text` after blanks; false when there is none.
bool leadingNumber(std::string_view text, long long& value) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end != text.data();
}

// The cgroup path that /proc/self/cgroup gives the process: for v2 the
// line "0::PATH"; for v1 the line of the hierarchy whose controllers
// include "cpu" ("4:cpu,cpuacct:PATH"). Empty when there is no such line.
std::string cgroupPath(std::string_view table, bool v2) {
    while (!table.empty()) {
        const std::size_t eol = table.find('\n');
        std::string_view line = table.substr(0, eol);
        table = eol == std::string_view::npos ? std::string_view() : table.substr(eol + 1);
        const std::size_t first = line.find(':');
        if (first == std::string_view::npos) continue;
        const std::size_t second = line.find(':', first + 1);
        if (second == std::string_view::npos) continue;
        std::string_view controllers = line.substr(first + 1, second - first - 1);
        const std::string_view path = line.substr(second + 1);
        if (v2) {
            if (line.substr(0, first) == "0" && controllers.empty()) return std::string(path);
            continue;
        }
        while (!controllers.empty()) {
            const std::size_t comma = controllers.find(',');
            if (controllers.substr(0, comma) == "cpu") return std::string(path);
            if (comma == std::string_view::npos) break;
            controllers.remove_prefix(comma + 1);
        }
    }
    return {};
}

// The tightest quota of the cgroup at ROOT + PATH and of those above it up
// to ROOT, as coresOfQuota counts; 0 when none has one. quotaAt reads the
// quota of one cgroup folder.
template <class QuotaAt>
int tightestQuota(const std::string& root, std::string path, QuotaAt quotaAt) {
    int tightest = 0;
    for (;;) {
        while (!path.empty() && path.back() == '/') path.pop_back();
        const int cores = quotaAt(root + path);
        if (cores > 0 && (tightest == 0 || cores < tightest)) tightest = cores;
        if (path.empty()) return tightest;
        const std::size_t slash = path.rfind('/');
        path.resize(slash == std::string::npos ? 0 : slash);
    }
}

} // namespace

int coresOfQuota(long long quota, long long period) {
    if (quota <= 0 || period <= 0) return 0;
    const long long cores = quota / period + (quota % period != 0 ? 1 : 0);
    return cores > 1 << 20 ? 1 << 20 : static_cast<int>(cores);
}

int coresOfCpuMax(std::string_view text) {
    long long quota = 0;
    long long period = 0;
    if (!leadingNumber(text, quota)) return 0; // "max": no quota
    const std::size_t blank = text.find_first_of(" \t", text.find_first_not_of(" \t"));
    if (blank == std::string_view::npos || !leadingNumber(text.substr(blank), period)) return 0;
    return coresOfQuota(quota, period);
}

int quotaCores() {
    const std::string table = readSmallFile("/proc/self/cgroup");
    if (table.empty()) return 0;
    // cgroup v2: cpu.max of the process's cgroup, where the unified
    // hierarchy is mounted (on its own or beside v1 controllers).
    int cores = 0;
    if (const std::string path = cgroupPath(table, true); !path.empty()) {
        for (const char* root : {"/sys/fs/cgroup", "/sys/fs/cgroup/unified"}) {
            cores = tightestQuota(root, path, [](const std::string& folder) {
                return coresOfCpuMax(readSmallFile(folder + "/cpu.max"));
            });
            if (cores > 0) return cores;
        }
    }
    // cgroup v1: cfs_quota_us over cfs_period_us of the cpu controller.
    if (const std::string path = cgroupPath(table, false); !path.empty()) {
        cores = tightestQuota("/sys/fs/cgroup/cpu", path, [](const std::string& folder) {
            long long quota = 0;
            long long period = 0;
            if (!leadingNumber(readSmallFile(folder + "/cpu.cfs_quota_us"), quota) || quota <= 0)
                return 0;
            if (!leadingNumber(readSmallFile(folder + "/cpu.cfs_period_us"), period)) return 0;
            return coresOfQuota(quota, period);
        });
    }
    return cores;
}

int usableCores() {
    int cores = 0;
    // The mask of up to 1,024 processors, larger masks when the machine has
    // more (sched_getaffinity fails with EINVAL for a mask too small).
    for (int processors = 1024; processors <= 1 << 16 && cores == 0; processors *= 4) {
        cpu_set_t* set = CPU_ALLOC(processors);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(processors);
        CPU_ZERO_S(size, set);
        if (sched_getaffinity(0, size, set) == 0) cores = CPU_COUNT_S(size, set);
        CPU_FREE(set);
        if (cores == 0 && errno != EINVAL) break;
    }
    if (cores == 0) cores = static_cast<int>(std::thread::hardware_concurrency());
    const int quota = quotaCores();
    if (quota > 0 && quota < cores) cores = quota;
    return cores < 1 ? 1 : cores;
}
