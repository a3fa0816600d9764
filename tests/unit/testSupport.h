#pragma once
// Shared by the unit tests: a fresh conversion state for every test, and
// small helpers to run statements and conversions in memory.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "driver/conversion.h"
#include "driver/options.h"
#include "driver/run.h"
#include "readers/statements.h"
#include "scene/math.h"

struct Segment;
struct Shape;

// Each test runs in a fresh Conversion, bound to its thread; convert()
// hands it the Conversion of its run, so that the test sees the scene that
// the run built.
class CleanState : public ::testing::Test {
  public:
    // Binds conversion in place of the test's own.
    void adopt(std::unique_ptr<Conversion> conversion);
    // The test that runs now, or nullptr.
    static CleanState* running;

  protected:
    void SetUp() override;
    void TearDown() override;
    // Drops the Conversion and binds a fresh one, as the next world
    // converted would have.
    void startAfresh() { adopt(std::make_unique<Conversion>()); }

  private:
    std::unique_ptr<Conversion> conversion_;
    std::optional<ConversionBinding> bound_;
};

// A temporary folder for files that a test writes; removed afterwards.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    [[nodiscard]] std::string path(std::string_view name) const;
    void write(std::string_view name, std::string_view bytes) const;
    [[nodiscard]] const std::string& root() const { return root_; }

  private:
    std::string root_;
};

// A folder is the converter's current folder while it lives.
class InFolder {
  public:
    explicit InFolder(const std::string& folder) {
        if (!getcwd(previous_, sizeof previous_) || chdir(folder.c_str()) != 0) std::abort();
    }
    ~InFolder() { (void)chdir(previous_); }
    InFolder(const InFolder&) = delete;
    InFolder& operator=(const InFolder&) = delete;

  private:
    char previous_[4096];
};

// Carries out each line of text as a world-file statement.
void runStatements(std::string_view text);
// What one statement handler did with one world-file line: its result, and
// the number of Segments it made.
struct HandlerRun {
    int result = 0;
    int segments = 0;
    friend bool operator==(const HandlerRun&, const HandlerRun&) = default;
};
inline void PrintTo(const HandlerRun& run, std::ostream* os) {
    *os << "result " << run.result << ", " << run.segments << " Segments";
}
// Splits line as the world reader does and gives it to handler alone.
[[nodiscard]] HandlerRun runHandler(StatementHandler handler, std::string_view line);
// A chain of depth unnamed Segments, each attached to the one before, the
// first a root of the current World; returns the innermost.
Segment* nestedChain(int depth);

struct RunResult {
    int status = 0;
    std::string out;
    std::string err;
};
// Runs the converter on argv (without the program name), in memory, in a
// Conversion of its own, which the running CleanState test adopts.
RunResult convert(std::initializer_list<const char*> args);
// The same in a fresh Conversion of the caller's (which may set its test
// hooks first), on any thread.
RunResult convertIn(Conversion& conversion, std::initializer_list<const char*> args);

struct ParsedOptions {
    Options options;
    std::string err; // what the parsing said on the error stream
};
// Parses the command line arguments (without the program name).
ParsedOptions parseArguments(std::vector<const char*> arguments);

// The number of records in a list linked through next, from first on.
template <class T> [[nodiscard]] int listLength(const T* first) {
    int n = 0;
    for (; first; first = first->next) ++n;
    return n;
}
[[nodiscard]] int cameraCount(); // the current World's cameras
[[nodiscard]] int lightCount();  // the current World's lights
// The Shapes made and not released, in the order of their places in the pool.
[[nodiscard]] std::vector<const Shape*> liveShapes();
[[nodiscard]] int shapeCount(); // their number
[[nodiscard]] int repCount(const Shape& shape);

// The box a Shape's bounds span and its centre, exactly, and its radius
// to within 4 units in the last place.
void expectBounds(const Shape& shape, Vector boundsMin, Vector boundsMax, Vector center,
                  float radius);

// Exactly the identity transform, no rounding allowed.
[[nodiscard]] bool isIdentity(const Matrix& m);
