// The command line: the number of threads (-j) and the output format beside
// the other options, and the table of formats the choice is made from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "driver/formats.h"
#include "driver/options.h"
#include "testSupport.h"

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
        const ParsedOptions p = parseArguments(c.arguments);
        SCOPED_TRACE(p.err);
        EXPECT_EQ(p.options.threads, c.threads);
        EXPECT_EQ(!p.err.empty(), c.warned);
        ASSERT_NE(p.options.worldName, nullptr);
        EXPECT_EQ(std::string(p.options.worldName), "w.wld");
    }
    // A -j without its value: the value cannot be the world.
    const ParsedOptions last = parseArguments({"-j"});
    EXPECT_EQ(last.options.worldName, nullptr);
    EXPECT_NE(last.err.find("needs a value"), std::string::npos);
}

TEST(Options, TheFormatFollowsFormatThenTheOutputName) {
    struct Case {
        std::vector<const char*> arguments;
        const char* format;
        const char* err;
    };
    const Case cases[] = {
        {{"w.wld"}, "vrml", ""},
        {{"-o", "out.glb", "w.wld"}, "glb", ""},
        {{"-o", "OUT.GLB", "w.wld"}, "glb", ""},
        {{"-o", "out.wrl", "w.wld"}, "vrml", ""},
        {{"-o", "out.VRML", "w.wld"}, "vrml", ""},
        {{"-o", "glb", "w.wld"}, "vrml", ""},
        {{"-o", "out.glb.wrl", "w.wld"}, "vrml", ""},
        {{"--format", "glb", "w.wld"}, "glb", ""},
        {{"--format", "GLB", "w.wld"}, "glb", ""},
        {{"--format", "vrml", "-o", "out.glb", "w.wld"}, "vrml", ""},
        {{"--format", "glb", "--format", "vrml", "w.wld"}, "vrml", ""}, // the last one counts
        {{"--format", "gltf", "-o", "out.glb", "w.wld"}, "gltf", ""},
        {{"-o", "out.GLTF", "w.wld"}, "gltf", ""},
        {{"--format=glb", "w.wld"}, "glb", ""},
        {{"--format=", "w.wld"}, "vrml", "unknown format '': the formats are "},
        {{"--format", "obj", "-o", "out.glb", "w.wld"},
         "glb",
         "unknown format 'obj': the formats are "},
        {{"--format"}, "vrml", "option '--format' needs a value\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(
            std::vector<std::string>(c.arguments.begin(), c.arguments.end())));
        const ParsedOptions p = parseArguments(c.arguments);
        EXPECT_EQ(outputFormat(p.options).name, c.format);
        // An unknown name is an error whose message names every format.
        const bool unknown = std::string_view(c.err).starts_with("unknown format");
        EXPECT_EQ(p.err, unknown ? c.err + joinFormatNames(", ", " and ") + "\n" : c.err);
        EXPECT_EQ(p.options.unknownFormat, unknown);
    }
}

// Each row of the format table is reached by its own name and suffixes, so
// that a new row cannot be hidden behind an earlier one, and the help
// offers it.
TEST(Options, EveryFormatIsChosenByItsNameAndSuffixes) {
    const std::string help = convert({"--help"}).out;
    // The help's words, each run of blanks and line breaks made one blank:
    // a long line of the help may wrap anywhere.
    std::string words;
    for (char c : help) {
        const bool blank = c == ' ' || c == '\n';
        if (!blank || (!words.empty() && words.back() != ' ')) words += blank ? ' ' : c;
    }
    EXPECT_EQ(&outputFormats().front(), &defaultFormat());
    for (const OutputFormat& format : outputFormats()) {
        SCOPED_TRACE(std::string(format.name));
        std::string upper(format.name);
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        EXPECT_EQ(formatNamed(format.name), &format);
        EXPECT_EQ(formatNamed(upper), &format);
        EXPECT_NE(words.find(std::string(format.help)), std::string::npos);
        EXPECT_NE(format.write, nullptr);
        EXPECT_EQ(format.outDirSuffix.substr(0, 1), ".");
        for (std::string_view suffix : format.suffixes) {
            EXPECT_EQ(formatOfFileName("scene" + std::string(suffix)), &format) << suffix;
            if (&format != &defaultFormat()) {
                EXPECT_NE(words.find("ending in " + std::string(suffix)), std::string::npos)
                    << suffix;
            }
        }
    }
    EXPECT_EQ(formatNamed("vrm"), nullptr);
    EXPECT_EQ(formatOfFileName("scene"), nullptr);
    EXPECT_NE(help.find("\n  --format " + joinFormatNames("|", "|") + "\n"), std::string::npos);
}
