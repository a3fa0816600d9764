// Runs one program as a child process and prints how it went, its wall
// time and its peak resident memory, for the benchmark runner:
//
//     quendarl_measure [-d dir] [-o file] [-t seconds] -- program [arguments]
//
// The child runs in dir with its standard output sent to file (default
// /dev/null) and its standard input closed to /dev/null. One line goes to
// standard output:
//
//     <status> <seconds> <peak KiB>
//
// status is "ok" for exit status 0, "exit:N", "signal:N", or "timeout" when
// the child was killed after the given number of seconds (default 600).
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

volatile std::sig_atomic_t timedOut = 0;

void onAlarm(int) { timedOut = 1; }

double now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

[[noreturn]] void usage() {
    std::fputs("usage: quendarl_measure [-d dir] [-o file] [-t seconds] -- program [args]\n",
               stderr);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    const char* dir = nullptr;
    const char* outPath = "/dev/null";
    unsigned timeout = 600;
    int i = 1;
    for (; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0) {
            ++i;
            break;
        }
        if (i + 1 >= argc) usage();
        if (std::strcmp(argv[i], "-d") == 0)
            dir = argv[++i];
        else if (std::strcmp(argv[i], "-o") == 0)
            outPath = argv[++i];
        else if (std::strcmp(argv[i], "-t") == 0)
            timeout = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
        else
            usage();
    }
    if (i >= argc) usage();

    struct sigaction action {};
    action.sa_handler = onAlarm; // no SA_RESTART: the alarm must interrupt wait4
    sigaction(SIGALRM, &action, nullptr);

    const double start = now();
    const pid_t child = fork();
    if (child < 0) {
        std::perror("fork");
        return 2;
    }
    if (child == 0) {
        if (dir && chdir(dir) != 0) _exit(126);
        const int out = open(outPath, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = open("/dev/null", O_RDONLY);
        if (out < 0 || in < 0) _exit(126);
        dup2(out, STDOUT_FILENO);
        dup2(in, STDIN_FILENO);
        close(out);
        close(in);
        execvp(argv[i], argv + i);
        _exit(127);
    }
    alarm(timeout);
    int status = 0;
    rusage usage{};
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 2;
        }
        if (timedOut) kill(child, SIGKILL);
    }
    const double seconds = now() - start;

    char verdict[32];
    if (timedOut)
        std::snprintf(verdict, sizeof verdict, "timeout");
    else if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        std::snprintf(verdict, sizeof verdict, "ok");
    else if (WIFEXITED(status))
        std::snprintf(verdict, sizeof verdict, "exit:%d", WEXITSTATUS(status));
    else
        std::snprintf(verdict, sizeof verdict, "signal:%d", WTERMSIG(status));
    // ru_maxrss is in KiB on Linux.
    std::printf("%s %.6f %ld\n", verdict, seconds, usage.ru_maxrss);
    return 0;
}
