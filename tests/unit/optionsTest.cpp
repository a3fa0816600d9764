// The command line: the number of threads (-j) beside the other options.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/options.h"

namespace {

struct Parsed {
    Options options;
    std::string err;
};

Parsed parse(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "quendarl");
    std::FILE* err = std::tmpfile();
    Parsed parsed{parseOptions(static_cast<int>(arguments.size()), arguments.data(), err), ""};
    std::rewind(err);
    for (int c; (c = std::fgetc(err)) != EOF;) parsed.err += static_cast<char>(c);
    std::fclose(err);
    return parsed;
}

} // namespace

TEST(Options, ThreadsComeFromJ) {
    struct Case {
        std::vector<const char*> arguments;
        int threads;
        bool warned;
    };
    const Case cases[] = {
        {{"w.wld"}, 0, false}, // 0: the default
        {{"-j", "1", "w.wld"}, 1, false},
        {{"-j", "3", "-b", "w.wld"}, 3, false},
        {{"-j", "64", "w.wld"}, 64, false},
        {{"-j", "65", "w.wld"}, MAX_THREADS, false},
        {{"-j", "99999999999999999999", "w.wld"}, MAX_THREADS, false},
        {{"-j", "0", "w.wld"}, 0, true},
        {{"-j", "-2", "w.wld"}, 0, true},
        {{"-j", "two", "w.wld"}, 0, true},
        {{"-j", "2x", "w.wld"}, 0, true},
        {{"-j", "", "w.wld"}, 0, true},
        // A decimal number and nothing else: no white space, no sign.
        {{"-j", " 2", "w.wld"}, 0, true},
        {{"-j", "\t2", "w.wld"}, 0, true},
        {{"-j", "+3", "w.wld"}, 0, true},
        {{"-j", "2 ", "w.wld"}, 0, true},
        {{"-j", "007", "w.wld"}, 7, false},
        {{"-j", "2", "-j", "5", "w.wld"}, 5, false}, // the last one counts
    };
    for (const Case& c : cases) {
        const Parsed p = parse(c.arguments);
        SCOPED_TRACE(p.err);
        EXPECT_EQ(p.options.threads, c.threads);
        EXPECT_EQ(!p.err.empty(), c.warned);
        ASSERT_NE(p.options.worldName, nullptr);
        EXPECT_EQ(std::string(p.options.worldName), "w.wld");
    }
    // A -j without its value: the value cannot be the world.
    const Parsed last = parse({"-j"});
    EXPECT_EQ(last.options.worldName, nullptr);
    EXPECT_NE(last.err.find("needs a value"), std::string::npos);
}

TEST(Options, DefaultThreadsAreTheCoresUpToEight) {
    const int threads = defaultThreads();
    EXPECT_GE(threads, 1);
    EXPECT_LE(threads, 8);
}
