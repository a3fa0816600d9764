#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "driver/run.h"

int main(int argc, char** argv) {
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
