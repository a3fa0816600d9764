/*
 * Gives each unit test a scene of its own and runs converter code against it in memory. The
 * running CleanState test owns one Conversion and the binding made from it; adopt() replaces both
 * together, and the helpers that read scene() see whatever is bound at that moment. convert()
 * finishes a whole run first and then hands its Conversion to that test, so counts taken
 * afterwards describe the run's result. Output and error text pass through temporary streams that
 * are read back into strings before they close.
 */
#include "testSupport.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "readers/worldReader.h"
#include "scene/light.h"
#include "scene/sceneState.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/world.h"

// Null between tests, which convert() checks before it hands anything over.
CleanState* CleanState::running = nullptr;

void CleanState::SetUp() {
    running = this;
    startAfresh();
}

void CleanState::TearDown() {
    bound_.reset();
    conversion_.reset();
    running = nullptr;
}

// The old binding refers to the old Conversion, so it goes first; the move then destroys that
// Conversion, and pointers a test took from its scene are dangling from here on.
void CleanState::adopt(std::unique_ptr<Conversion> conversion) {
    bound_.reset();
    conversion_ = std::move(conversion);
    bound_.emplace(*conversion_);
}

TempDir::TempDir() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quendarl-test-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs a writable, terminated buffer.
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    if (!mkdtemp(buf.data())) std::abort();
    root_ = buf.data();
}

TempDir::~TempDir() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
}

std::string TempDir::path(std::string_view name) const { return root_ + "/" + std::string(name); }

void TempDir::write(std::string_view name, std::string_view bytes) const {
    const std::string p = path(name);
    std::filesystem::create_directories(std::filesystem::path(p).parent_path());
    std::FILE* f = std::fopen(p.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

// A depth of 3 makes a root, its child and its grandchild; a depth of 1 or less still makes the
// root.
Segment* nestedChain(int depth) {
    Segment* parent = createSegment(nullptr);
    for (int i = 1; i < depth; ++i) {
        Segment* child = createSegment(nullptr);
        (void)attachSegment(child, parent);
        parent = child;
    }
    return parent;
}

void runStatements(std::string_view text) {
    while (!text.empty()) {
        // Without a final newline, end is npos: substr takes the rest and the loop stops after it.
        // An empty line between two newlines is still passed on.
        const std::size_t end = text.find('\n');
        const std::string line(text.substr(0, end));
        doStatement(line.c_str());
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

HandlerRun runHandler(StatementHandler handler, std::string_view line) {
    Statement s;
    // Longer lines are cut so that the last byte stays free for the terminator, which
    // string_view::copy does not write.
    line = line.substr(0, sizeof s.copy - 1);
    line.copy(s.copy, line.size());
    line.copy(s.line, line.size());
    s.tokenCount = splitLine(s.line, " \t,", s.tokens);
    const std::size_t before = scene().segments.pool.size();
    const int result = handler(s);
    return HandlerRun{result, static_cast<int>(scene().segments.pool.size() - before)};
}

namespace {

std::string readAll(std::FILE* f) {
    std::string s;
    // The stream was just written and stands at its end; C also requires repositioning between
    // writing and reading.
    std::rewind(f);
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    return s;
}

} // namespace

RunResult convertIn(Conversion& conversion, std::initializer_list<const char*> args) {
    std::vector<const char*> argv{"quendarl"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (!out || !err) std::abort();
    RunResult c;
    c.status = runQuendarl(conversion, static_cast<int>(argv.size()), argv.data(), out, err);
    c.out = readAll(out);
    c.err = readAll(err);
    std::fclose(out);
    std::fclose(err);
    return c;
}

ParsedOptions parseArguments(std::vector<const char*> arguments) {
    arguments.insert(arguments.begin(), "quendarl");
    std::FILE* err = std::tmpfile();
    ParsedOptions parsed;
    parsed.options = parseOptions(static_cast<int>(arguments.size()), arguments.data(), err);
    parsed.err = readAll(err);
    std::fclose(err);
    return parsed;
}

RunResult convert(std::initializer_list<const char*> args) {
    auto conversion = std::make_unique<Conversion>();
    // With no test running, the Conversion dies on return; the result stays valid because it holds
    // its own strings.
    RunResult c = convertIn(*conversion, args);
    if (CleanState::running) CleanState::running->adopt(std::move(conversion));
    return c;
}

int cameraCount() { return listLength(scene().world.cameras); }

int lightCount() { return listLength(scene().world.lights); }

// Released records keep their places in the chunks, so they are gathered from the free list first
// and skipped in the walk.
std::vector<const Shape*> liveShapes() {
    const Pool<Shape>& pool = scene().shapes.pool;
    std::set<const Shape*> released;
    for (const Shape* s = pool.released; s; s = s->next) released.insert(s);
    std::vector<const Shape*> live;
    for (std::size_t c = 0; c < pool.chunks.size(); ++c) {
        // Every chunk but the last counts as full. With capacities 4 and 8 and usedInLast 3, the
        // walk visits 4 + 3 = 7 records.
        const std::size_t made =
            c + 1 == pool.chunks.size() ? pool.usedInLast : pool.chunks[c].capacity;
        for (std::size_t k = 0; k < made; ++k)
            if (!released.contains(pool.chunks[c].records + k))
                live.push_back(pool.chunks[c].records + k);
    }
    return live;
}

int shapeCount() { return static_cast<int>(liveShapes().size()); }

int repCount(const Shape& shape) { return listLength(shape.reps); }

void expectBounds(const Shape& shape, Vector boundsMin, Vector boundsMax, Vector center,
                  float radius) {
    const struct {
        const char* what;
        Vector got, expected;
    } corners[] = {{"boundsMin", shape.boundsMin, boundsMin},
                   {"boundsMax", shape.boundsMax, boundsMax},
                   {"center", shapeCenter(shape), center}};
    for (const auto& c : corners) {
        EXPECT_EQ(c.got.x, c.expected.x) << c.what;
        EXPECT_EQ(c.got.y, c.expected.y) << c.what;
        EXPECT_EQ(c.got.z, c.expected.z) << c.what;
    }
    EXPECT_FLOAT_EQ(shapeRadius(shape), radius);
}

bool isIdentity(const Matrix& m) {
    // Relies on a default-constructed Matrix being the identity. A NaN in any element gives false,
    // while -0 passes as 0.
    const Matrix identity;
    for (int i = 0; i < 9; ++i)
        if (m.rotation[i] != identity.rotation[i]) return false;
    return m.translation.x == 0 && m.translation.y == 0 && m.translation.z == 0;
}
