#include "fuzzSupport.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "output/output.h"
#include "output/settings.h"
#include "scene/sceneState.h"
#include "scene/segment.h"
#include "scene/world.h"
#include "vrml/sceneWriter.h"

namespace {

struct Sandbox {
    std::string root;
    bool active = false;
    std::vector<std::string> files;   // written for the current input
    std::vector<std::string> folders; // made for it, parents first
    std::vector<std::string> special; // SPECIAL_FILES, made once
};
Sandbox sandbox;

// Files of the sandbox that are no regular files, there for every input:
// FIFOs that nobody writes and links to a device that never ends. Their
// names, with the extensions that object and figure statements add, can be
// named by any input; a packed file of the same name is not written.
struct SpecialFile {
    const char* name;
    const char* linkTo; // nullptr for a FIFO
};
constexpr SpecialFile SPECIAL_FILES[] = {
    {"fifo", nullptr},     {"fifo.plg", nullptr},     {"fifo.fig", nullptr},
    {"zero", "/dev/zero"}, {"zero.plg", "/dev/zero"}, {"zero.fig", "/dev/zero"},
};

// A relative name of parts without "." and ".."; printable characters only.
bool isSafeName(std::string_view name, std::size_t maxLength) {
    if (name.empty() || name.size() > maxLength || name.front() == '/') return false;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = name.find('/', start);
        const std::string_view part = name.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    for (const char c : name)
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E)
            return false;
    return true;
}

void removeLaidOut() {
    for (const std::string& f : sandbox.files) (void)unlink(f.c_str());
    for (auto it = sandbox.folders.rbegin(); it != sandbox.folders.rend(); ++it)
        (void)rmdir(it->c_str());
    sandbox.files.clear();
    sandbox.folders.clear();
}

void removeSandbox() {
    removeLaidOut();
    for (const std::string& f : sandbox.special) (void)unlink(f.c_str());
    if (!sandbox.root.empty()) (void)rmdir(sandbox.root.c_str());
}

void makeSpecialFiles() {
    for (const SpecialFile& f : SPECIAL_FILES) {
        std::string path = sandbox.root + "/" + f.name;
        if (f.linkTo ? symlink(f.linkTo, path.c_str()) : mkfifo(path.c_str(), 0600)) {
            std::perror(path.c_str());
            std::abort();
        }
        sandbox.special.push_back(std::move(path));
    }
}

bool writeFile(std::string_view name, std::string_view bytes) {
    std::string path = sandbox.root;
    // Make the folders on the way.
    for (std::size_t slash = name.find('/'); slash != std::string_view::npos;
         slash = name.find('/', slash + 1)) {
        std::string folder = sandbox.root + "/" + std::string(name.substr(0, slash));
        if (mkdir(folder.c_str(), 0700) == 0)
            sandbox.folders.push_back(std::move(folder));
        else if (errno != EEXIST)
            return false;
    }
    path += '/';
    path += name;
    // Not through the links of SPECIAL_FILES, and without waiting for a
    // reader of their FIFOs: those names are refused.
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) return false; // e.g. the name of a folder made for another file
    sandbox.files.push_back(path);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = write(fd, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    close(fd);
    return true;
}

} // namespace

std::vector<PackedFile> unpackInput(std::string_view input) {
    constexpr std::string_view MARKER = "--- ";
    // The position of the next marker at or after from, at a line start.
    auto nextMarker = [&](std::size_t from) {
        for (std::size_t p = from;; ++p) {
            p = input.find(MARKER, p);
            if (p == std::string_view::npos || p == 0 || input[p - 1] == '\n') return p;
        }
    };
    std::vector<PackedFile> files;
    std::size_t marker = nextMarker(0);
    files.push_back(PackedFile{
        {},
        input.substr(0, marker == std::string_view::npos || marker == 0 ? marker : marker - 1)});
    while (marker != std::string_view::npos && files.size() < MAX_PACKED_FILES) {
        const std::size_t nameStart = marker + MARKER.size();
        const std::size_t lineEnd = input.find('\n', nameStart);
        const std::string_view name =
            input.substr(nameStart, lineEnd == std::string_view::npos ? std::string_view::npos
                                                                      : lineEnd - nameStart);
        const std::size_t start = lineEnd == std::string_view::npos ? input.size() : lineEnd + 1;
        // Further markers past the last file that is kept are content.
        marker = files.size() + 1 < MAX_PACKED_FILES ? nextMarker(start) : std::string_view::npos;
        const std::size_t end = marker == std::string_view::npos ? input.size() : marker - 1;
        const std::string_view bytes =
            end > start ? input.substr(start, end - start) : std::string_view{};
        if (isSafeName(name, MAX_PACKED_NAME)) files.push_back(PackedFile{name, bytes});
    }
    return files;
}

const char* sandboxRoot() {
    if (sandbox.root.empty()) {
        // Memory-backed when there is such a place: the files are rewritten
        // for every input.
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : nullptr;
        if (!base) base = std::getenv("TMPDIR");
        if (!base || !*base) base = "/tmp";
        std::string pattern = std::string(base) + "/quendarl-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        sandbox.root = pattern;
        std::atexit(removeSandbox);
        makeSpecialFiles();
    }
    return sandbox.root.c_str();
}

void layOutFiles(const std::vector<PackedFile>& files, const char* mainName) {
    (void)sandboxRoot();
    removeLaidOut();
    for (const PackedFile& f : files) {
        if (f.name.empty()) {
            if (mainName && *mainName) (void)writeFile(mainName, f.bytes);
        } else {
            (void)writeFile(f.name, f.bytes);
        }
    }
}

SandboxScope::SandboxScope() {
    (void)sandboxRoot();
    sandbox.active = true;
}

SandboxScope::~SandboxScope() { sandbox.active = false; }

namespace {

// The name inside the sandbox that a name of the code under test stands
// for, or nothing (errno set as for a missing file) for one that would
// leave it.
std::optional<std::string> sandboxed(const char* path) {
    if (!path || !isSafeName(path, 4096)) {
        errno = ENOENT;
        return std::nullopt;
    }
    return sandbox.root + "/" + path;
}

} // namespace

// The fuzz targets link with --wrap=fopen: every call of fopen in their
// objects, in the converter's and in libFuzzer's comes here. The converter
// only reads; a file opened for writing is libFuzzer saving an input, often
// from its crash or timeout handler while the converter runs, and goes
// through unchanged, as does everything outside a SandboxScope.
extern "C" std::FILE* __real_fopen(const char* path, const char* mode);
extern "C" std::FILE* __wrap_fopen(const char* path, const char* mode) {
    if (!sandbox.active || !mode || mode[0] != 'r') return __real_fopen(path, mode);
    const std::optional<std::string> full = sandboxed(path);
    return full ? __real_fopen(full->c_str(), mode) : nullptr;
}

// The converter opens the files that world and FIG files name with open(2)
// (see openRegularFile): --wrap=open keeps those in the sandbox as fopen
// is kept. Opens for writing go through unchanged.
extern "C" int __real_open(const char* path, int flags, ...);
extern "C" int __wrap_open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (!sandbox.active || (flags & O_ACCMODE) != O_RDONLY) return __real_open(path, flags, mode);
    const std::optional<std::string> full = sandboxed(path);
    return full ? __real_open(full->c_str(), flags, mode) : -1;
}

// Folders are listed when a name does not open as written (files named in
// another letter case): --wrap=opendir keeps those listings in the sandbox
// as well, "." being its root.
extern "C" DIR* __real_opendir(const char* path);
extern "C" DIR* __wrap_opendir(const char* path) {
    if (!sandbox.active) return __real_opendir(path);
    if (path && std::strcmp(path, ".") == 0) return __real_opendir(sandbox.root.c_str());
    const std::optional<std::string> full = sandboxed(path);
    return full ? __real_opendir(full->c_str()) : nullptr;
}

std::FILE* memoryStream(const void* data, std::size_t size) {
    static const char nothing = 0;
    if (size == 0) {
        // fmemopen wants at least one byte; a stream positioned at its end
        // reads as empty.
        std::FILE* f = fmemopen(const_cast<char*>(&nothing), 1, "rb");
        if (f) (void)std::fseek(f, 0, SEEK_END);
        return f;
    }
    return fmemopen(const_cast<void*>(data), size, "rb");
}

std::FILE* discardStream() {
    static std::FILE* sink = __real_fopen("/dev/null", "wb");
    return sink;
}

void fuzzCheckFailed(const char* what) {
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

bool bracesBalance(std::string_view text) {
    long depth = 0;
    for (const char c : text) {
        if (c == '{') ++depth;
        if (c == '}' && --depth < 0) return false;
    }
    return depth == 0;
}

void writeForestAndCheckBraces() {
    updateSegments(scene().world.rootSegments);
    Output out;
    writeSegments(out, scene().world.rootSegments, writerSettings(scene().world, false));
    if (!bracesBalance(out.text)) fuzzCheckFailed("unbalanced braces in the output");
}
