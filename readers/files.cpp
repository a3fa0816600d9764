#include "readers/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/readingState.h"
#include "scene/text.h"

std::FILE* openInputFile(const char* path) {
    if (!path) return nullptr;
    std::FILE* f = std::fopen(path, "rb");
    if (!f) return nullptr;
    struct stat info {};
    if (fstat(fileno(f), &info) != 0 || S_ISDIR(info.st_mode)) {
        const int error = S_ISDIR(info.st_mode) ? EISDIR : errno;
        std::fclose(f);
        errno = error;
        return nullptr;
    }
    return f;
}

namespace {

bool isRegularFile(int fd) {
    struct stat info {};
    return fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

bool isOutOfDescriptors(int error) { return error == EMFILE || error == ENFILE; }

// The file system kinds whose files give no size worth the name, as
// statfs's f_type tells them.
constexpr long PROC_SUPER_MAGIC = 0x9fa0;
constexpr long SYSFS_MAGIC = 0x62656572;

} // namespace

ReadLimit namedFileReadLimit(int fd) {
    struct stat info {};
    struct statfs system {};
    const bool sized = fstat(fd, &info) == 0 && info.st_size > 0;
    const bool special =
        fstatfs(fd, &system) == 0 && (static_cast<long>(system.f_type) == PROC_SUPER_MAGIC ||
                                      static_cast<long>(system.f_type) == SYSFS_MAGIC);
    if (!sized || special) return ReadLimit{UNKNOWN_SIZE_READ_LIMIT, true};
    const auto size = static_cast<std::uint64_t>(info.st_size);
    const std::uint64_t most = static_cast<std::size_t>(-1) - GROWTH_READ_LIMIT;
    return ReadLimit{static_cast<std::size_t>(std::min(size, most)) + GROWTH_READ_LIMIT, false};
}

std::FILE* openRegularFile(const char* path, RegularOpen& how) {
    how = RegularOpen::MISSING;
    if (!path) return nullptr;
#ifdef O_PATH
    // Looked at first through a descriptor that opens nothing: opening a
    // device has effects of its own (a serial line, a tape, a watchdog).
    {
        const int fd = open(path, O_PATH | O_CLOEXEC);
        if (fd < 0) {
            if (isOutOfDescriptors(errno)) how = RegularOpen::NO_DESCRIPTOR;
            return nullptr;
        }
        const bool regular = isRegularFile(fd);
        close(fd);
        if (!regular) {
            how = RegularOpen::NOT_A_FILE;
            return nullptr;
        }
    }
#endif
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a
    // writer (the name may have changed since it was looked at).
    // O_NOCTTY: a terminal named here does not become ours.
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        if (isOutOfDescriptors(errno)) how = RegularOpen::NO_DESCRIPTOR;
        return nullptr;
    }
    if (!isRegularFile(fd)) {
        how = RegularOpen::NOT_A_FILE;
        close(fd);
        return nullptr;
    }
    // Reading a regular file never waits; the stream reads as any other.
    const int flags = fcntl(fd, F_GETFL);
    if (flags != -1) (void)fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    std::FILE* f = fdopen(fd, "rb");
    if (!f) {
        close(fd);
        return nullptr;
    }
    how = RegularOpen::OPENED;
    return f;
}

namespace {

bool entryBefore(const FolderEntry& a, const FolderEntry& b) {
    return a.folded != b.folded ? a.folded < b.folded : a.name < b.name;
}

void noteRuns(FolderListing& listing) {
    std::vector<FolderEntry>& entries = listing.entries;
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].folded != entries[runStart].folded) runStart = i;
        std::size_t& first =
            entries[i].isFolder ? entries[runStart].firstFolder : entries[runStart].firstOther;
        if (first == NO_FOLDER_ENTRY) first = i;
    }
}

FileLookup& lookup() { return reading().files.lookup; }
FileNames& fileNames() { return reading().files.names; }

constexpr std::size_t MAX_SPELLINGS = 1 << 14;

bool isFolderEntry(DIR* dir, const dirent& entry) {
#ifdef DT_DIR
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_LNK && entry.d_type != DT_UNKNOWN) return false;
#endif
    // A link counts as what it points to.
    struct stat info {};
    return fstatat(dirfd(dir), entry.d_name, &info, 0) == 0 && S_ISDIR(info.st_mode);
}

const FolderListing* listFolder(const std::string& spelling) {
    const auto known = lookup().bySpelling.find(spelling);
    if (known != lookup().bySpelling.end()) return known->second;
    const FolderListing* result = nullptr;
    if (DIR* dir = opendir(spelling.c_str())) {
        struct stat info {};
        if (fstat(dirfd(dir), &info) == 0) {
            auto& slot = lookup().byIdentity[{static_cast<std::uint64_t>(info.st_dev),
                                              static_cast<std::uint64_t>(info.st_ino)}];
            if (!slot) {
                slot = std::make_unique<FolderListing>();
                ++lookup().listings;
                while (const dirent* entry = readdir(dir)) {
                    const std::string_view name = entry->d_name;
                    if (name == "." || name == "..") continue;
                    slot->entries.push_back(FolderEntry{lowerAscii(name), std::string(name),
                                                        isFolderEntry(dir, *entry)});
                }
                std::sort(slot->entries.begin(), slot->entries.end(), entryBefore);
                noteRuns(*slot);
            }
            result = slot.get();
        }
        closedir(dir);
    }
    if (lookup().bySpelling.size() >= MAX_SPELLINGS) lookup().bySpelling.clear();
    lookup().bySpelling.emplace(spelling, result);
    return result;
}

// The entry that stands for part: its exact spelling, else the first in byte
// order of those equal without regard to case; only folders when wantFolder,
// only other entries otherwise. nullptr when none does.
const FolderEntry* matchPart(const FolderListing& listing, std::string_view part, bool wantFolder) {
    const std::vector<FolderEntry>& entries = listing.entries;
    const std::string folded = lowerAscii(part);
    const auto run = std::lower_bound(
        entries.begin(), entries.end(), folded,
        [](const FolderEntry& e, const std::string& key) { return e.folded < key; });
    if (run == entries.end() || run->folded != folded) return nullptr;
    // The run is in byte order: the exact spelling, if any, is where part
    // would stand in it.
    const auto exact = std::lower_bound(run, entries.end(), part,
                                        [&folded](const FolderEntry& e, std::string_view name) {
                                            return e.folded == folded && e.name < name;
                                        });
    if (exact != entries.end() && exact->name == part && exact->isFolder == wantFolder)
        return &*exact;
    const std::size_t first = wantFolder ? run->firstFolder : run->firstOther;
    return first == NO_FOLDER_ENTRY ? nullptr : &entries[first];
}

// The name that matches slashed part by part without regard to case, or ""
// when some part has no match.
std::string matchCase(const std::string& slashed) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0; start <= slashed.size();) {
        std::size_t end = slashed.find('/', start);
        if (end == std::string::npos) end = slashed.size();
        if (end > start) parts.push_back(std::string_view(slashed).substr(start, end - start));
        start = end + 1;
    }
    if (parts.empty()) return {};
    std::string built = slashed.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part == "." || part == "..") {
            built += part;
        } else {
            const FolderListing* listing = listFolder(built.empty() ? "." : built);
            if (!listing) return {};
            const FolderEntry* entry = matchPart(*listing, part, i + 1 < parts.size());
            if (!entry) return {};
            built += entry->name;
        }
        if (i + 1 < parts.size()) built += '/';
    }
    return built;
}

// What openTrying did, when the caller wants to know.
struct Attempts {
    std::vector<std::string> tried; // every name handed to openRegularFile
    std::string refused;            // the first that was not a regular file
    int descriptorError = 0;        // EMFILE or ENFILE, once a name met it
};

// Opens path or one of the names that stand for it, as openNamedFile
// describes, and records each name handed to openRegularFile in attempts
// when it is given. All the attempts of a name are made here; a name that
// is no regular file counts as one that does not open, and the next
// spelling is tried. Without a file descriptor left nothing would open,
// and a folder listing would fail too: the first name that meets that ends
// the attempts.
std::FILE* openTrying(const char* path, Attempts* attempts) {
    if (!path) return nullptr;
    bool noDescriptor = false;
    const auto attempt = [attempts, &noDescriptor](const char* name) {
        RegularOpen how = RegularOpen::MISSING;
        std::FILE* f = openRegularFile(name, how);
        const int error = errno; // of the open that failed, when none is left
        noDescriptor = how == RegularOpen::NO_DESCRIPTOR;
        if (attempts) {
            attempts->tried.emplace_back(name);
            if (how == RegularOpen::NOT_A_FILE && attempts->refused.empty())
                attempts->refused = name;
            if (noDescriptor) attempts->descriptorError = error;
        }
        return f;
    };
    if (std::FILE* f = attempt(path)) return f;
    if (noDescriptor) return nullptr;
    std::string slashed(path);
    std::replace(slashed.begin(), slashed.end(), '\\', '/');
    if (slashed != path) {
        if (std::FILE* f = attempt(slashed.c_str())) return f;
        if (noDescriptor) return nullptr;
    }
    const std::string matched = matchCase(slashed);
    // The same spelling was tried already.
    if (matched.empty() || matched == slashed) return nullptr;
    return attempt(matched.c_str());
}

} // namespace

std::FILE* openNamedFile(const char* path) { return openTrying(path, nullptr); }

std::size_t folderListings() { return lookup().listings; }

const std::string& loadPath() { return fileNames().loadPath; }

bool setLoadPath(std::string_view path) {
    if (path.size() > MAX_PATH_LENGTH) return false;
    fileNames().loadPath.assign(path);
    return true;
}

const char* resolvePath(std::string_view name) {
    std::string& out = fileNames().resolved;
    if (name.empty() || name.front() == '\\' || name.front() == '/' ||
        fileNames().loadPath.empty()) {
        out.assign(name);
    } else {
        out.assign(fileNames().loadPath);
        out += '/';
        out += name;
    }
    if (out.size() > MAX_PATH_LENGTH) return nullptr;
    return out.c_str();
}

void setWorldFolder(std::string_view worldName) {
    const std::size_t slash = worldName.rfind('/');
    std::string& folder = fileNames().worldFolder;
    folder.clear();
    if (slash == std::string_view::npos) return;
    folder.assign(worldName.substr(0, slash + 1));
    if (folder == "./") folder.clear(); // the working folder, tried already
}

const std::string& worldFolder() { return fileNames().worldFolder; }

namespace {

// A folder name as a prefix: "" stays "", any other ends in '/'.
std::string asFolderPrefix(std::string_view folder) {
    std::string prefix(folder);
    if (!prefix.empty() && prefix.back() != '/') prefix += '/';
    return prefix;
}

} // namespace

void setSearchRoots(const std::vector<std::string>& roots) {
    std::vector<std::string>& kept = fileNames().searchRoots;
    kept.clear();
    for (const std::string& root : roots)
        if (!root.empty()) kept.push_back(asFolderPrefix(root));
}

BesideFolder::BesideFolder(std::string_view openedName) : previous_(fileNames().besideFolder) {
    const std::size_t slash = openedName.rfind('/');
    std::string& folder = fileNames().besideFolder;
    folder.assign(slash == std::string_view::npos ? std::string_view()
                                                  : openedName.substr(0, slash + 1));
    if (folder == "./") folder.clear();
}

BesideFolder::~BesideFolder() { fileNames().besideFolder = std::move(previous_); }

namespace {

bool endsWithIgnoreCase(std::string_view text, std::string_view end) {
    return text.size() >= end.size() &&
           equalsIgnoreCase(text.substr(text.size() - end.size()), end);
}

bool isSeparator(char c) { return c == '/' || c == '\\'; }

bool hasDrive(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
}

// A name that DOS reads from a drive's root, or from the root or current
// folder of a drive, never from the folder a run stands in: `C:\VR\X.WLD`,
// `C:VR\X.WLD`, `\VR\X.WLD`. A name that begins with `/` is this
// system's own absolute name.
bool isDosAbsolute(std::string_view name) {
    return hasDrive(name) || (!name.empty() && name.front() == '\\');
}

// The name without its drive and the separators that lead it.
std::string_view withoutDrive(std::string_view name) {
    if (hasDrive(name)) name.remove_prefix(2);
    while (!name.empty() && isSeparator(name.front())) name.remove_prefix(1);
    return name;
}

// One way of building the name: the stem that the LoadPath goes in front
// of, and the extension after it.
struct NameCandidate {
    std::string_view stem;
    std::string_view extension;
};

// The name a candidate opens as the LoadPath makes it, or "" when it is
// longer than MAX_PATH_LENGTH.
std::string builtName(NameCandidate candidate) {
    const char* resolved = resolvePath(candidate.stem);
    if (!resolved) return {};
    std::string path(resolved);
    path += candidate.extension;
    if (path.size() > MAX_PATH_LENGTH) return {};
    return path;
}

// The candidate's name read as DOS would read an absolute name, relative to
// the root of the collection: the drive and leading separators of the name,
// or of a LoadPath that is absolute so, dropped; the LoadPath is not put in
// front of a name that is absolute itself. "" when neither is absolute so,
// or nothing is left.
std::string dosRelativeName(NameCandidate candidate) {
    std::string path;
    if (isDosAbsolute(candidate.stem)) {
        path.assign(withoutDrive(candidate.stem));
    } else if (isDosAbsolute(loadPath())) {
        const std::string_view folder = withoutDrive(loadPath());
        if (!folder.empty()) {
            path.assign(folder);
            path += '/';
        }
        path += candidate.stem;
    } else {
        return {};
    }
    if (path.empty()) return {};
    path += candidate.extension;
    if (path.size() > MAX_PATH_LENGTH) return {};
    return path;
}

// The attempts of one statement's name: each try opens path inside a folder
// (or the working folder for ""), and records what it handed to the file
// system. Once a name meets a process without a file descriptor left, no
// further name is tried.
struct StatementAttempts {
    NamedFile& result;
    Attempts attempts;

    bool done() const { return result.file != nullptr || attempts.descriptorError != 0; }

    void tryIn(std::string_view folder, const std::string& path, NameCandidate candidate) {
        if (done() || path.empty()) return;
        const std::string name = folder.empty() ? path : std::string(folder) + path;
        result.file.reset(openTrying(name.c_str(), &attempts));
        if (result.file) {
            result.shownName.assign(candidate.stem);
            result.shownName += candidate.extension;
            result.limit = namedFileReadLimit(fileno(result.file.get()));
        }
    }
};

// The folders tried after the working folder and the world's, in order:
// the folder of the file that names the name (when it is neither of those),
// then the search roots.
std::vector<std::string_view> laterFolders() {
    std::vector<std::string_view> folders;
    const FileNames& names = fileNames();
    if (!names.besideFolder.empty() && names.besideFolder != names.worldFolder)
        folders.push_back(names.besideFolder);
    for (const std::string& root : names.searchRoots) folders.push_back(root);
    return folders;
}

} // namespace

NamedFile openStatementFile(std::string_view name, FileNameRule rule, WarningPlace place) {
    NamedFile result;
    StatementAttempts run{result, {}};
    Attempts& attempts = run.attempts;
    const auto finish = [&]() -> NamedFile {
        result.tried = std::move(attempts.tried);
        result.refused = std::move(attempts.refused);
        return std::move(result);
    };
    const NameCandidate literal{rule.cutAtFirstDot ? name.substr(0, name.find('.')) : name,
                                rule.extension};
    // Names that the literal rule gets wrong, tried only after it failed.
    NameCandidate fixed = literal;
    if (rule.cutAtFirstDot) {
        // A dot in a folder's name: cut at the first dot of the last part.
        const std::size_t last = name.find_last_of("/\\");
        const std::size_t start = last == std::string_view::npos ? 0 : last + 1;
        fixed.stem = name.substr(0, name.find('.', start));
    } else if (!rule.extension.empty() && endsWithIgnoreCase(name, rule.extension)) {
        fixed.extension = {}; // "robot.fig" already has its extension
    }
    const bool hasFixed = fixed.stem != literal.stem || fixed.extension != literal.extension;
    NameCandidate candidates[2] = {literal, fixed};
    const std::size_t candidateCount = hasFixed ? 2 : 1;
    std::string built[2];
    for (std::size_t c = 0; c < candidateCount; ++c) built[c] = builtName(candidates[c]);

    // The working folder and the world's folder, the literal name before
    // the fixed one: the attempts every name has had. A name that begins
    // with a separator after the LoadPath is not tried inside a folder.
    const std::string& world = worldFolder();
    const auto insideFolders = [](const std::string& path) {
        return !path.empty() && !hasDrive(path) && !isSeparator(path.front());
    };
    for (std::size_t c = 0; c < candidateCount; ++c) {
        run.tryIn("", built[c], candidates[c]);
        if (!world.empty() && !built[c].empty() && !isSeparator(built[c].front()))
            run.tryIn(world, built[c], candidates[c]);
    }
    // Then beside the naming file and in each search root, a folder at a
    // time; then a DOS absolute name without its drive, in every place.
    const std::vector<std::string_view> later = laterFolders();
    for (std::string_view folder : later)
        for (std::size_t c = 0; c < candidateCount; ++c)
            if (insideFolders(built[c])) run.tryIn(folder, built[c], candidates[c]);
    std::string dos[2];
    for (std::size_t c = 0; c < candidateCount; ++c) dos[c] = dosRelativeName(candidates[c]);
    for (std::size_t c = 0; c < candidateCount; ++c) run.tryIn("", dos[c], candidates[c]);
    if (!world.empty())
        for (std::size_t c = 0; c < candidateCount; ++c) run.tryIn(world, dos[c], candidates[c]);
    for (std::string_view folder : later)
        for (std::size_t c = 0; c < candidateCount; ++c) run.tryIn(folder, dos[c], candidates[c]);
    if (result.file) return finish();

    if (attempts.tried.empty()) {
        result.failure = OpenFailure::NAME_TOO_LONG;
        warn(WarningKind::BOUND, place, "the file name '", name, "' is longer than ",
             MAX_PATH_LENGTH, " characters as built: not opened");
        return finish();
    }
    result.failure = attempts.descriptorError   ? OpenFailure::NO_DESCRIPTOR
                     : attempts.refused.empty() ? OpenFailure::NOT_FOUND
                                                : OpenFailure::NOT_A_FILE;
    if (warningsOn()) {
        std::string names;
        for (const std::string& tried : attempts.tried) {
            if (!names.empty()) names += ", ";
            names += '\'';
            names += tried;
            names += '\'';
        }
        if (attempts.descriptorError)
            warn(WarningKind::NO_DESCRIPTOR, place, "cannot open '", name,
                 "': no file descriptor is left (", std::strerror(attempts.descriptorError),
                 "); nothing more is tried (tried ", names, ")");
        else if (attempts.refused.empty())
            warn(WarningKind::MISSING_FILE, place, "cannot open '", name, "' (tried ", names, ")");
        else
            warn(WarningKind::MISSING_FILE, place, "cannot open '", name, "': '", attempts.refused,
                 "' is no regular file, and nothing else opened (tried ", names, ")");
    }
    return finish();
}

namespace {

std::int64_t nanoseconds(const timespec& t) {
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + static_cast<std::int64_t>(t.tv_nsec);
}

bool sameFile(const KeptFile& kept, const struct stat& info) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_dev) == kept.device &&
           static_cast<std::uint64_t>(info.st_ino) == kept.inode &&
           static_cast<std::int64_t>(info.st_size) == kept.size &&
           nanoseconds(info.st_mtim) == kept.modified && nanoseconds(info.st_ctim) == kept.changed;
}

// The text of the open regular file f when it holds exactly `size` bytes
// (at most KEPT_FILE_SIZE), read from its start; nullptr, with f back at its
// start, when it holds another number of bytes now or cannot be read.
std::shared_ptr<const std::string> readWhole(std::FILE* f, std::size_t size) {
    auto text = std::make_shared<std::string>();
    text->resize(KEPT_FILE_SIZE + 1);
    std::size_t got = 0;
    while (got < text->size()) {
        const std::size_t n = std::fread(text->data() + got, 1, text->size() - got, f);
        if (n == 0) break;
        got += n;
    }
    if (got != size || std::ferror(f)) {
        std::clearerr(f);
        std::rewind(f);
        return nullptr;
    }
    text->resize(got);
    text->shrink_to_fit();
    return text;
}

} // namespace

NamedFile openRepeatedFile(std::string_view name, FileNameRule rule, WarningPlace place) {
    std::string key(rule.cutAtFirstDot ? "1" : "0");
    key += rule.extension;
    key += '\0';
    key += fileNames().loadPath;
    key += '\0';
    key += fileNames().worldFolder;
    key += '\0';
    key += name;
    std::vector<KeptFile>& kept = reading().files.kept;
    const std::size_t slot = std::hash<std::string>{}(key) % KEPT_FILE_SLOTS;
    if (!kept.empty() && kept[slot].text && kept[slot].key == key) {
        const KeptFile& file = kept[slot];
        struct stat info {};
        if (stat(file.tried.back().c_str(), &info) == 0 && sameFile(file, info)) {
            NamedFile result;
            result.tried = file.tried;
            result.shownName = file.shownName;
            result.refused = file.refused;
            result.limit = file.limit;
            result.text = file.text;
            return result;
        }
    }
    NamedFile result = openStatementFile(name, rule, place);
    if (!result.file || result.limit.sizeUnknown) return result;
    struct stat info {};
    if (fstat(fileno(result.get()), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 ||
        static_cast<std::uint64_t>(info.st_size) > KEPT_FILE_SIZE)
        return result;
    result.text = readWhole(result.get(), static_cast<std::size_t>(info.st_size));
    if (!result.text) return result;
    result.file.reset();
    if (kept.empty()) kept.resize(KEPT_FILE_SLOTS);
    KeptFile& file = kept[slot];
    file.key = std::move(key);
    file.tried = result.tried;
    file.shownName = result.shownName;
    file.refused = result.refused;
    file.limit = result.limit;
    file.device = static_cast<std::uint64_t>(info.st_dev);
    file.inode = static_cast<std::uint64_t>(info.st_ino);
    file.size = static_cast<std::int64_t>(info.st_size);
    file.modified = nanoseconds(info.st_mtim);
    file.changed = nanoseconds(info.st_ctim);
    file.text = result.text;
    return result;
}
