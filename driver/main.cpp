#include <fcntl.h>
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "driver/run.h"

extern char** environ;

namespace {

// Under an address-space limit (ulimit -v), storage that runs out while
// reading is met and the scene of what was read is still written; but a
// stack that must grow once the heap has taken the rest of the space has
// nowhere to go, and the process faults in the next deeper call. The
// stack the conversion needs is taken here, before reading: its pages stay
// the process's own to the end.
constexpr std::size_t STACK_RESERVE = 512 * 1024;
constexpr std::size_t PAGE = 4096;
// What the reserve leaves below itself: the frames of the calls that
// touch it, and of a signal handler.
constexpr std::size_t STACK_MARGIN = 64 * 1024;

// The stack the process has used when main starts: from the top of the
// arguments and the environment (which the kernel puts at the top of the
// stack, with a page or two of its own above them) down to here.
std::size_t stackUsedAtStart(char** argv) {
    const auto here = reinterpret_cast<std::uintptr_t>(&argv);
    std::uintptr_t top = here;
    const auto note = [&top](const char* text) {
        top = std::max(top, reinterpret_cast<std::uintptr_t>(text) + std::strlen(text) + 1);
    };
    for (char** a = argv; *a; ++a) note(*a);
    for (char** e = environ; e && *e; ++e) note(*e);
    return top - here + 2 * PAGE;
}

// The reserve, or what the stack limit (ulimit -s) leaves of it: a limit of
// a few hundred KiB still runs, with a smaller reserve.
std::size_t stackReserve(char** argv) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_STACK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return STACK_RESERVE;
    const std::size_t used = stackUsedAtStart(argv) + STACK_MARGIN;
    const auto size = static_cast<std::size_t>(limit.rlim_cur);
    return size > used ? std::min(STACK_RESERVE, size - used) : 0;
}

[[gnu::noinline]] void reserveStack(std::size_t bytes) {
    // The room is a variable-length array in all but name: alloca keeps the
    // frame as large as the limit allows and no larger.
    char* const room = static_cast<char*>(__builtin_alloca(bytes + 1));
    volatile char* const touch = room;
    for (std::size_t i = 0; i < bytes; i += PAGE) touch[i] = 0;
}

// Standard input, output and error that the process was started without
// (`>&-`) are opened on /dev/null, so that no file the run opens takes their
// numbers: the -o file on descriptor 2 would receive the warnings. They are
// opened for reading only, so a write to them fails as on a closed
// descriptor (Bad file descriptor), and closing an unused one succeeds.
void fillClosedStandardDescriptors() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int opened = open("/dev/null", O_RDONLY);
        // The lowest free number is fd itself; anything else is not ours to keep.
        if (opened >= 0 && opened != fd) (void)close(opened);
    }
}

} // namespace

int main(int argc, char** argv) {
    fillClosedStandardDescriptors();
    reserveStack(stackReserve(argv));
    // A closed pipe and a file size limit come back as failed writes, which
    // the run reports, instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    int status = runQuendarl(argc, argv, stdout, stderr);
    // Closing standard output is its last write that can fail.
    errno = 0;
    if (std::fclose(stdout) != 0 && status == 0)
        status = reportWriteFailure(stderr, errno ? errno : EIO);
    // The records of the scene live until the process ends; handing the
    // memory back one record at a time would only cost time.
    std::fflush(stderr);
    std::_Exit(status);
}
