#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "driver/run.h"

namespace {

// Under an address-space limit (ulimit -v), storage that runs out while
// reading is met and the scene of what was read is still written; but a
// stack that must grow once the heap has taken the rest of the space has
// nowhere to go, and the process faults in the next deeper call. The
// stack the conversion needs is taken here, before reading: its pages stay
// the process's own to the end.
constexpr std::size_t STACK_RESERVE = 512 * 1024;
constexpr std::size_t PAGE = 4096;

[[gnu::noinline]] void reserveStack() {
    char room[STACK_RESERVE];
    volatile char* const touch = room;
    for (std::size_t i = 0; i < STACK_RESERVE; i += PAGE) touch[i] = 0;
}

} // namespace

int main(int argc, char** argv) {
    reserveStack();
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
