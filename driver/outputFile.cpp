#include "driver/outputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>

namespace {

// The signals that end the run and remove its temporary file; SIGXCPU is
// the signal of a CPU time limit (ulimit -t).
constexpr int CLEANUP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGXCPU};
constexpr int CLEANUP_SIGNAL_COUNT = sizeof CLEANUP_SIGNALS / sizeof CLEANUP_SIGNALS[0];

// The temporary files of the run, so that a signal that ends the process
// removes them too; several outputs are written at once under --out-dir.
// Plain arrays of fixed size: the handler may only read memory, unlink and
// re-raise. A slot is FREE, FILLING while its name is written, or ARMED;
// the handler unlinks the names of the armed slots only.
constexpr int MAX_PENDING_TEMP_FILES = 256;
enum SlotState : int { FREE, FILLING, ARMED };
struct PendingTempSlot {
    std::atomic<int> state{FREE};
    char name[4096] = {};
};
static_assert(std::atomic<int>::is_always_lock_free, "the handler reads the slots' states");
constinit PendingTempSlot pendingTemps[MAX_PENDING_TEMP_FILES];

// The handlers are installed while at least one slot is armed: the first
// arming installs them, the last disarming puts the previous ones back.
// Guarded by a mutex, which the handler never takes.
struct CleanupHandlers {
    std::mutex guard;
    int armed = 0;
    bool handled[CLEANUP_SIGNAL_COUNT] = {}; // the handler was installed for the signal
    struct sigaction previous[CLEANUP_SIGNAL_COUNT] = {};
};
CleanupHandlers cleanupHandlers;

extern "C" void removeTempAndDie(int signal) {
    for (PendingTempSlot& slot : pendingTemps)
        if (slot.state.load(std::memory_order_acquire) == ARMED) (void)unlink(slot.name);
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    (void)sigaction(signal, &action, nullptr);
    (void)raise(signal);
}

void installHandlers() {
    CleanupHandlers& h = cleanupHandlers;
    struct sigaction action = {};
    action.sa_handler = removeTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int i = 0; i < CLEANUP_SIGNAL_COUNT; ++i) {
        h.handled[i] = false;
        // A signal the run was started with ignored (nohup, a script's
        // background job) stays ignored: it would end nothing.
        if (sigaction(CLEANUP_SIGNALS[i], nullptr, &h.previous[i]) != 0 ||
            h.previous[i].sa_handler == SIG_IGN)
            continue;
        h.handled[i] = sigaction(CLEANUP_SIGNALS[i], &action, &h.previous[i]) == 0;
    }
}

void restoreHandlers() {
    CleanupHandlers& h = cleanupHandlers;
    for (int i = 0; i < CLEANUP_SIGNAL_COUNT; ++i)
        if (h.handled[i]) (void)sigaction(CLEANUP_SIGNALS[i], &h.previous[i], nullptr);
}

// The slot that now holds tempName for the handler, or -1 when the name is
// too long to keep or every slot is taken (the file is then left behind by
// a signal, as it is by SIGKILL).
int armCleanup(const std::string& tempName) {
    if (tempName.size() >= sizeof pendingTemps[0].name) return -1;
    for (int i = 0; i < MAX_PENDING_TEMP_FILES; ++i) {
        int expected = FREE;
        if (!pendingTemps[i].state.compare_exchange_strong(expected, FILLING,
                                                           std::memory_order_acq_rel))
            continue;
        std::memcpy(pendingTemps[i].name, tempName.c_str(), tempName.size() + 1);
        {
            const std::lock_guard<std::mutex> lock(cleanupHandlers.guard);
            if (cleanupHandlers.armed++ == 0) installHandlers();
        }
        pendingTemps[i].state.store(ARMED, std::memory_order_release);
        return i;
    }
    return -1;
}

void disarmCleanup(OutputFile* file) {
    const int slot = file->cleanupSlot;
    if (slot < 0) return;
    file->cleanupSlot = -1;
    pendingTemps[slot].state.store(FREE, std::memory_order_release);
    const std::lock_guard<std::mutex> lock(cleanupHandlers.guard);
    if (--cleanupHandlers.armed == 0) restoreHandlers();
}

// Six letters or digits that make the temporary name unlikely to be taken;
// an O_EXCL open that finds the name taken tries the next ones.
std::string randomSuffix() {
    // Shared by the outputs written at once: each name gets a count of its own.
    static constinit std::atomic<std::uint64_t> counter{0};
    std::uint64_t x =
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(getpid()) << 32) ^
        ((counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15u);
    // splitmix64's finaliser spreads every bit of the seed over the result.
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    x ^= x >> 31;
    constexpr std::string_view letters =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string s;
    for (int i = 0; i < 6; ++i) {
        s += letters[x % letters.size()];
        x /= letters.size();
    }
    return s;
}

// Opens the file itself for writing, from its start; flags may add O_CREAT.
int openDirectly(OutputFile* file, int flags = 0) {
    const int fd = open(file->name.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | flags, 0666);
    if (fd < 0) return errno;
    file->stream = fdopen(fd, "wb");
    if (!file->stream) {
        const int e = errno;
        (void)close(fd);
        return e;
    }
    return 0;
}

bool isUnderDevOrProc(std::string_view path) {
    return path.starts_with("/dev/") || path.starts_with("/proc/");
}

// Whether name stands under /dev or /proc, or is a symbolic link that leads
// there through any chain of links (/dev/stdout to /proc/self/fd/1, a link
// to /dev/fd/N or to a device): such names are the kernel's view of open
// files and devices, to be written, never replaced. Each step's folder is
// made absolute with its links followed; its last part is looked at as it
// stands, since following /proc/self/fd/1 would give the file behind it.
bool leadsToDevOrProc(const std::string& name) {
    constexpr int MAX_LINKS = 40; // as the kernel follows at most
    std::string step = name;
    for (int hop = 0; hop <= MAX_LINKS; ++hop) {
        const std::size_t slash = step.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : step.substr(0, slash + 1);
        char* real = realpath(folder.c_str(), nullptr);
        if (!real) return false;
        std::string full = real;
        std::free(real);
        if (full.back() != '/') full += '/';
        const std::size_t folderLength = full.size();
        full += slash == std::string::npos ? step : step.substr(slash + 1);
        if (isUnderDevOrProc(full)) return true;
        char target[4096];
        const ssize_t n = readlink(full.c_str(), target, sizeof target - 1);
        if (n <= 0) return false; // no link: the name stands where it is
        target[n] = '\0';
        step = target[0] == '/' ? std::string(target) : full.substr(0, folderLength) + target;
    }
    return false;
}

} // namespace

int createOutputFile(const char* name, OutputFile* file) {
    *file = OutputFile{};
    file->name = name;
    const std::string_view path = file->name;
    const std::size_t slash = path.rfind('/');
    const std::string_view folder = slash == path.npos ? "" : path.substr(0, slash + 1);
    const std::string_view base = slash == path.npos ? path : path.substr(slash + 1);
    if (base.empty()) return EISDIR; // "out/" names a folder
    if (leadsToDevOrProc(file->name)) return openDirectly(file, O_CREAT);

    bool keepMode = false;
    mode_t mode = 0;
    struct stat st;
    if (stat(name, &st) == 0) {
        if (S_ISDIR(st.st_mode)) return EISDIR;
        if (!S_ISREG(st.st_mode)) return openDirectly(file);
        // A file that may not be written is not replaced either.
        if (access(name, W_OK) != 0) return errno;
        keepMode = true;
        // Not the setuid and setgid bits: a scene is no program, and the
        // new file must not run as its owner or group.
        mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_ISUID | S_ISGID);
    } else if (errno != ENOENT) {
        return errno;
    }

    // Hidden beside the file: ".NAME.XXXXXX" in the same folder, so that
    // the rename replaces the file in one step.
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        file->tempName.assign(folder);
        file->tempName += '.';
        file->tempName += base;
        file->tempName += '.';
        file->tempName += randomSuffix();
        // 0666 less the umask, as any new file gets.
        fd = open(file->tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        const int e = errno;
        file->tempName.clear();
        return e;
    }
    file->cleanupSlot = armCleanup(file->tempName);
    if (keepMode) (void)fchmod(fd, mode); // at worst the new file keeps the usual mode
    file->stream = fdopen(fd, "wb");
    if (!file->stream) {
        const int e = errno;
        (void)close(fd);
        discardOutputFile(file);
        return e;
    }
    return 0;
}

int closeOutputFile(OutputFile* file) {
    if (!file->stream) return 0;
    int error = 0;
    if (std::fflush(file->stream) != 0) error = errno;
    if (std::fclose(file->stream) != 0 && !error) error = errno;
    file->stream = nullptr;
    return error;
}

int commitOutputFile(OutputFile* file) {
    if (file->tempName.empty()) return 0;
    if (std::rename(file->tempName.c_str(), file->name.c_str()) != 0) return errno;
    file->tempName.clear();
    disarmCleanup(file);
    return 0;
}

void discardOutputFile(OutputFile* file) {
    if (file->stream) {
        (void)std::fclose(file->stream);
        file->stream = nullptr;
    }
    if (!file->tempName.empty()) {
        (void)unlink(file->tempName.c_str());
        file->tempName.clear();
    }
    disarmCleanup(file);
}

int commitOutputPair(OutputFile* first, OutputFile* second) {
    // The file that first replaces is kept under a name of its own until
    // second is in place.
    std::string kept;
    struct stat st;
    if (!first->tempName.empty() && stat(first->name.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        const std::size_t slash = first->name.rfind('/');
        const std::size_t cut = slash == std::string::npos ? 0 : slash + 1;
        for (int attempt = 0; attempt < 100 && kept.empty(); ++attempt) {
            std::string candidate = first->name.substr(0, cut) + '.' + first->name.substr(cut) +
                                    ".old." + randomSuffix();
            if (link(first->name.c_str(), candidate.c_str()) == 0)
                kept = std::move(candidate);
            else if (errno != EEXIST)
                break;
        }
    }
    if (const int e = commitOutputFile(first); e != 0) {
        if (!kept.empty()) (void)unlink(kept.c_str());
        discardOutputFile(second);
        return e;
    }
    if (const int e = commitOutputFile(second); e != 0) {
        if (!kept.empty())
            (void)std::rename(kept.c_str(), first->name.c_str());
        else
            (void)unlink(first->name.c_str());
        discardOutputFile(second);
        return e;
    }
    if (!kept.empty()) (void)unlink(kept.c_str());
    return 0;
}

std::string companionName(std::string_view name, std::string_view suffix) {
    const std::size_t slash = name.rfind('/');
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    const std::size_t dot = name.rfind('.');
    // A leading dot names a hidden file, not a suffix.
    const bool hasSuffix = dot != std::string_view::npos && dot > start;
    std::string result(name.substr(0, hasSuffix ? dot : name.size()));
    result += suffix;
    return result;
}

bool isRegularOrAbsent(const char* name) {
    struct stat st;
    if (stat(name, &st) == 0) return S_ISREG(st.st_mode);
    return errno == ENOENT;
}
