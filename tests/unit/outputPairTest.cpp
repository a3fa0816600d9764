// The two files of the glTF format: the .bin beside the JSON, put in place
// first, and the old pair kept whole when the JSON cannot be put in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <dirent.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "driver/outputFile.h"
#include "testSupport.h"

namespace {

std::string contents(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return in ? text.str() : std::string("(none)");
}

std::set<std::string> entries(const TempDir& dir) {
    std::set<std::string> names;
    DIR* d = opendir(dir.root().c_str());
    while (const dirent* e = readdir(d))
        if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
            names.insert(e->d_name);
    closedir(d);
    return names;
}

// Writes "new bin" and "new json" to temporary files of a.bin and a.gltf;
// before the commit, breakJson may put a folder in the JSON's place so that
// its rename fails.
int writePair(const TempDir& dir, bool breakJson) {
    OutputFile bin, json;
    EXPECT_EQ(createOutputFile(dir.path("a.bin").c_str(), &bin), 0);
    EXPECT_EQ(createOutputFile(dir.path("a.gltf").c_str(), &json), 0);
    std::fputs("new bin", bin.stream);
    std::fputs("new json", json.stream);
    EXPECT_EQ(closeOutputFile(&bin), 0);
    EXPECT_EQ(closeOutputFile(&json), 0);
    if (breakJson) {
        (void)unlink(dir.path("a.gltf").c_str());
        EXPECT_EQ(mkdir(dir.path("a.gltf").c_str(), 0755), 0);
        dir.write("a.gltf/inside", "x"); // a folder that is not empty: no rename replaces it
    }
    return commitOutputPair(&bin, &json);
}

} // namespace

TEST(OutputPair, BothReplacedWhenBothCommit) {
    TempDir dir;
    dir.write("a.bin", "old bin");
    dir.write("a.gltf", "old json");
    EXPECT_EQ(writePair(dir, false), 0);
    EXPECT_EQ(contents(dir.path("a.bin")), "new bin");
    EXPECT_EQ(contents(dir.path("a.gltf")), "new json");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"a.bin", "a.gltf"}));
}

TEST(OutputPair, TheOldBinComesBackWhenTheJsonCannotBePutInPlace) {
    TempDir dir;
    dir.write("a.bin", "old bin");
    dir.write("a.gltf", "old json");
    EXPECT_NE(writePair(dir, true), 0);
    EXPECT_EQ(contents(dir.path("a.bin")), "old bin");
    EXPECT_EQ(entries(dir), (std::set<std::string>{"a.bin", "a.gltf"})); // no temporary file left
}

TEST(OutputPair, TheNewBinIsRemovedWhereThereWasNone) {
    TempDir dir;
    EXPECT_NE(writePair(dir, true), 0);
    EXPECT_EQ(entries(dir), (std::set<std::string>{"a.gltf"}));
}

TEST(OutputPair, TheCompanionTakesThePlaceOfTheSuffix) {
    EXPECT_EQ(companionName("scene.gltf", ".bin"), "scene.bin");
    EXPECT_EQ(companionName("out/scene.GLTF", ".bin"), "out/scene.bin");
    EXPECT_EQ(companionName("out.d/scene", ".bin"), "out.d/scene.bin");
    EXPECT_EQ(companionName("out/.scene", ".bin"), "out/.scene.bin");
    EXPECT_EQ(companionName("a.b.gltf", ".bin"), "a.b.bin");
}
