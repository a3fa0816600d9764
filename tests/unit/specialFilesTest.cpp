// Hostile input, special files: names in world and FIG files of devices
// that never end (/dev/zero, /dev/full), FIFOs that nobody writes, the
// program's own standard output and input, and links to them found by the
// lookup without regard to case. Each run must finish, writing what the
// world writes without that name. The program runs in a child process whose
// standard output is a pipe and whose standard input is a pipe that stays
// open and empty, so that reading either would wait for ever; a run that
// takes longer than a generous bound is killed and fails.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "testSupport.h"

namespace {

constexpr int TIMEOUT_SECONDS = 20;

struct PipedRun {
    int status = -1; // exit status, or -1 when the program did not exit normally
    bool timedOut = false;
    std::string out;
};

// Runs the program in folder with args; standard output is read through a
// pipe, standard error is discarded. Standard input is a pipe that gets
// input and is closed, or, when closeInput is false, stays open until the
// program has ended.
PipedRun runPiped(const TempDir& folder, const std::vector<std::string>& args,
                  std::string_view input = {}, bool closeInput = false) {
    PipedRun run;
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) return run;
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_WRONLY);
        if (null < 0 || chdir(folder.root().c_str()) != 0) _exit(126);
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(QUENDARL_BINARY)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(QUENDARL_BINARY, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(in[0]);
    if (pid < 0) {
        close(out[0]);
        close(in[1]);
        return run;
    }
    // The inputs here are small: they fit in the pipe.
    if (!input.empty()) (void)!write(in[1], input.data(), input.size());
    if (closeInput) close(in[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(TIMEOUT_SECONDS);
    char buf[65536];
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        pollfd p{out[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            run.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) break;
        run.out.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (!closeInput) close(in[1]);
    return run;
}

const char* const TRIANGLE = "tri 3 1\n0 0 0\n100 0 0\n0 100 0\n0x1F00 3 0 1 2\n";

// What every world of these cases holds besides its special name: a light,
// an object, a figure and a background colour through the palette.
const char* const PLAIN_WORLD = "light 0 0 1\nobject tri 2 2 2\nfigure f=plain\nskycolor 3\n";

// The folder of the cases: regular files, and the special ones they name.
void layOut(const TempDir& dir) {
    dir.write("tri.plg", TRIANGLE);
    dir.write("plain.fig", "name = a;\n{ plgfile = tri.plg; name = b; }\n");
    dir.write("full.fig", "plgfile = /dev/full;\nname = a;\n{ plgfile = tri.plg; name = b; }\n");
    dir.write("pipes.fig", "name = a;\n{ plgfile = pipe.plg; plgfile = tri.plg; name = b; }\n");
    for (const char* fifo : {"pipe.plg", "pipe.fig", "pipe.pal", "pipe.wld"})
        ASSERT_EQ(mkfifo(dir.path(fifo).c_str(), 0600), 0) << fifo;
    ASSERT_EQ(symlink("/dev/zero", dir.path("Zero.plg").c_str()), 0);
    dir.write("models/keep.txt", "");
    ASSERT_EQ(symlink("/dev/zero", dir.path("models/zero.wld").c_str()), 0);
    ASSERT_EQ(symlink("pipe.pal", dir.path("Fifo.PAL").c_str()), 0);
}

} // namespace

class HostileSpecialFiles : public CleanState {};

TEST_F(HostileSpecialFiles, NamedDevicesAndFifosAreSkippedWithoutWaiting) {
    TempDir dir;
    layOut(dir);
    struct Case {
        const char* what;
        std::string world; // in place of PLAIN_WORLD
    };
    const std::string plain = PLAIN_WORLD;
    const Case cases[] = {
        {"include /dev/zero", "include /dev/zero\n" + plain},
        {"a FIG file's plgfile = /dev/full;", "light 0 0 1\nobject tri 2 2 2\nfigure f=full\n"
                                              "skycolor 3\n"},
        {"object pipe, pipe.plg a FIFO that nobody writes", "object pipe\n" + plain},
        {"a FIG file's plgfile of a FIFO", "light 0 0 1\nobject tri 2 2 2\nfigure f=pipes\n"
                                           "skycolor 3\n"},
        {"palette of a FIFO", "palette pipe.pal\n" + plain},
        {"figure of a FIFO", "figure pipe\n" + plain},
        {"include of a FIFO", "include pipe.wld\n" + plain},
        {"include /proc/self/fd/1, standard output a pipe", "include /proc/self/fd/1\n" + plain},
        {"include /dev/stdin, standard input a pipe", "include /dev/stdin\n" + plain},
        {"include /proc/self/fd/0", "include /proc/self/fd/0\n" + plain},
        {"a link to /dev/zero found without regard to case", "object ZERO\n" + plain},
        {"a link to /dev/zero in a folder, named DOS-style", "include MODELS\\ZERO.WLD\n" + plain},
        {"a link to a FIFO found without regard to case", "palette fifo.pal\n" + plain},
        {"include of a folder", "include models\n" + plain},
    };
    dir.write("world.wld", plain);
    const PipedRun expected = runPiped(dir, {"-b", "world.wld"});
    ASSERT_EQ(expected.status, 0);
    ASSERT_NE(expected.out.find("DEF f_b Separator"), std::string::npos) << expected.out;
    ASSERT_NE(expected.out.find("PointLight"), std::string::npos) << expected.out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir.write("world.wld", c.world);
        const PipedRun run = runPiped(dir, {"-b", "world.wld"});
        EXPECT_FALSE(run.timedOut) << "killed after " << TIMEOUT_SECONDS << " s";
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.out, expected.out);
    }
}

// The world file named on the command line is read as it comes, so it can
// be a pipe: `quendarl /dev/stdin < world.wld` converts world.wld.
TEST_F(HostileSpecialFiles, WorldFileOnTheCommandLineMayBeAPipe) {
    TempDir dir;
    layOut(dir);
    dir.write("world.wld", PLAIN_WORLD);
    const PipedRun file = runPiped(dir, {"-b", "world.wld"});
    const PipedRun piped = runPiped(dir, {"-b", "/dev/stdin"}, PLAIN_WORLD, true);
    EXPECT_FALSE(piped.timedOut);
    EXPECT_EQ(piped.status, 0);
    const std::string header = "# Converted from '";
    ASSERT_NE(piped.out.find(header + "/dev/stdin' by QUENDARL\n"), std::string::npos);
    // Apart from the name in the header, the same scene.
    const auto afterHeader = [](const std::string& s) { return s.substr(s.find("by QUENDARL")); };
    EXPECT_EQ(afterHeader(piped.out), afterHeader(file.out));
}

// A file of procfs gives a size of 0 whatever it holds: /proc/self/pagemap
// reads for hundreds of GiB. Named by include, or by plgfile in block after
// block of a FIG file, each reading ends after 1 MiB, so the run ends long
// before the guard's time (read whole, one such name alone would take
// minutes); the scene is the one without those names.
TEST_F(HostileSpecialFiles, ProcFilesAreReadAtMostOneMebibyte) {
    TempDir dir;
    layOut(dir);
    std::string blocks = "name = a;\n";
    for (int i = 0; i < 20; ++i) blocks += "{ plgfile = /proc/self/pagemap; }\n";
    dir.write("pagemap.fig", blocks + "{ plgfile = tri.plg; name = b; }\n");
    dir.write("world.wld", "light 0 0 1\nobject tri 2 2 2\nfigure f=pagemap\n");
    const PipedRun expected = runPiped(dir, {"world.wld"});
    ASSERT_EQ(expected.status, 0);
    dir.write("world.wld",
              "include /proc/self/pagemap\nlight 0 0 1\nobject tri 2 2 2\nfigure f=pagemap\n");
    const PipedRun run = runPiped(dir, {"world.wld"});
    EXPECT_FALSE(run.timedOut) << "killed after " << TIMEOUT_SECONDS << " s";
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.out.find("DEF f_b Separator"), std::string::npos);
    EXPECT_EQ(run.out, expected.out);
}
