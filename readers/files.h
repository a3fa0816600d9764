#pragma once
// Finding and opening the files that world and FIG files name.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "readers/lines.h"
#include "readers/warnings.h"

// LoadPath, the result of resolvePath and the file names that statements
// build hold at most this many characters; longer ones are refused.
inline constexpr std::size_t MAX_PATH_LENGTH = 99;

// Opens the world file named on the command line for reading, in binary or
// text use (this platform makes no difference; text rules are applied by
// TextInput). A directory is not a file that can be read: nullptr, as for a
// name that cannot be opened, with errno EISDIR. Anything else is read as it comes, so a pipe
// or /dev/stdin can carry the world file (and waits for its writer).
[[nodiscard]] std::FILE* openInputFile(const char* path);

// How openRegularFile fared with one name.
enum class RegularOpen {
    OPENED,        // a regular file, open for reading
    MISSING,       // nothing of that name could be opened
    NOT_A_FILE,    // a folder, device, FIFO or socket: refused unread
    NO_DESCRIPTOR, // the process or the kernel has no file descriptor left
};
// Opens a file that a world or FIG file names, for reading. Only a regular
// file is read: a device or FIFO may never end or never deliver a byte
// (/dev/zero, a pipe nobody writes). The name is looked at with fstat
// before it is opened (where O_PATH allows it, so that no device is
// opened), then opened without waiting (O_NONBLOCK) and checked with fstat
// again, and closed when it is anything else. Every name that statements
// give is opened here and nowhere else.
[[nodiscard]] std::FILE* openRegularFile(const char* path, RegularOpen& how);

// A file that a world or FIG file names is read at most this far when its
// size tells nothing of its length: a file of procfs or sysfs, whose size
// is 0 or 4096 whatever it holds (/proc/self/pagemap reads for hundreds of
// GiB), and any file of size 0.
inline constexpr std::size_t UNKNOWN_SIZE_READ_LIMIT = std::size_t{1} << 20;
// Any other named file is read at most this far past the size fstat gave
// when it was opened: a file that grows while it is read ends there.
inline constexpr std::size_t GROWTH_READ_LIMIT = std::size_t{64} << 20;
// The read limit of the named file open on fd, after the two bounds above.
[[nodiscard]] ReadLimit namedFileReadLimit(int fd);

// Opens a file that a world or FIG file names, through openRegularFile:
// only a regular file opens. Those files were mostly
// written where file names ignore letter case and `\` separates folders, so
// when the name as built does not open, two further names are tried:
//   1. the name with every `\` read as `/`;
//   2. that name matched part by part, each part against the entries of its
//      folder without regard to ASCII letter case: the entry of exactly that
//      spelling first, else the first in byte order. A part before the last
//      matches folders only, the last part anything but a folder; empty
//      parts (`a//b`) are skipped, and `.` and `..` are taken as they stand.
// A name that begins with `/` or `\` starts at the root, any other one in
// the working folder. Each folder is listed at most once per run (folders
// are told by device and inode), so resolving many names costs one lookup
// per part and name.
[[nodiscard]] std::FILE* openNamedFile(const char* path);

// How many folders the lookup of this conversion has listed.
[[nodiscard]] std::size_t folderListings();

// -- What one conversion keeps of the file system and of its names

inline constexpr std::size_t NO_FOLDER_ENTRY = static_cast<std::size_t>(-1);

struct FolderEntry {
    std::string folded; // the name with A-Z made a-z
    std::string name;
    bool isFolder = false;
    // On the first entry of a run: its first folder and its first other
    // entry, or NO_FOLDER_ENTRY.
    std::size_t firstFolder = NO_FOLDER_ENTRY;
    std::size_t firstOther = NO_FOLDER_ENTRY;
};

// A folder's entries, ordered by folded name and, among equal folded names,
// by the bytes of the name: the entries that match a part without regard to
// case are one run, in byte order. Each run's first entry of each kind is
// noted when the folder is listed, so a look-up costs O(log n) for n
// entries, however many spellings of one name the folder holds.
struct FolderListing {
    std::vector<FolderEntry> entries;
};

// The folders listed so far: each folder is listed once per conversion, so
// that a conversion sees the file system as it was when it began reading.
struct FileLookup {
    // Listings by the folder's identity on the file system.
    std::map<std::pair<std::uint64_t, std::uint64_t>, std::unique_ptr<FolderListing>> byIdentity;
    // Listings by a spelling of the folder's name; nullptr for a name that
    // is no folder that can be listed. Names with `.` and `..` parts spell
    // the same folders in ever new ways, so this is forgotten when it grows
    // past MAX_SPELLINGS; the listings themselves stay.
    std::unordered_map<std::string, const FolderListing*> bySpelling;
    std::size_t listings = 0;
};

struct FileNames {
    std::string loadPath;
    std::string resolved; // resolvePath's buffer
    std::string worldFolder;
    std::vector<std::string> searchRoots; // -I, each ending in '/'
    std::string besideFolder;             // the folder of the file being read (BesideFolder)
};

// A small file that a statement opened, kept whole, with what opening it
// found: a statement that names it again reads it from here while the file
// keeps its identity, size and times, which costs one stat of its name.
struct KeptFile {
    std::string key; // the name, its rule, the LoadPath and the world's folder
    std::vector<std::string> tried;
    std::string shownName;
    std::string refused;
    ReadLimit limit;
    // What fstat told of the file when it was read.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0; // nanoseconds since the epoch
    std::int64_t changed = 0;
    std::shared_ptr<const std::string> text;
};

// Files at most this large are kept: a larger one costs more to read than
// to open.
inline constexpr std::size_t KEPT_FILE_SIZE = 16 * 1024;
// Kept files by a hash of their key, one per slot: a world that names a few
// small files many times keeps all of them, and the files kept never take
// more than the slots times KEPT_FILE_SIZE.
inline constexpr std::size_t KEPT_FILE_SLOTS = 256;

struct FileState {
    FileLookup lookup;
    FileNames names;
    std::vector<KeptFile> kept; // KEPT_FILE_SLOTS once a file is kept
};

// -- LoadPath and the names that statements give

// The LoadPath, "" until a loadpath statement sets one.
[[nodiscard]] const std::string& loadPath();
// Sets the LoadPath; false, and the LoadPath kept, for a path longer than
// MAX_PATH_LENGTH.
bool setLoadPath(std::string_view path);
// The folder of the world named on the command line: its name up to and
// including the last '/', "" when it has none (or is "./"). Names that open
// nothing are tried once more inside it.
void setWorldFolder(std::string_view worldName);
[[nodiscard]] const std::string& worldFolder();
// The folders of -I, in the order given: names that open nothing elsewhere
// are looked for in each (empty names are left out).
void setSearchRoots(const std::vector<std::string>& roots);
// While it lives, the names that statements give are looked for beside the
// file it was made for, after the working folder and the world's folder:
// an included world or a FIG file, named as it was opened (the last name
// NamedFile::tried holds). What was set before is set again after it.
class BesideFolder {
  public:
    explicit BesideFolder(std::string_view openedName);
    ~BesideFolder();
    BesideFolder(const BesideFolder&) = delete;
    BesideFolder& operator=(const BesideFolder&) = delete;

  private:
    std::string previous_;
};
// The name to open: the name itself, or LoadPath + "/" + name. nullptr when
// the result would be longer than MAX_PATH_LENGTH. The text lives until the
// next call.
[[nodiscard]] const char* resolvePath(std::string_view name);

// How a statement's file name becomes the name that is opened: whatever
// follows the first '.' is dropped when cutAtFirstDot, the LoadPath goes in
// front, then extension goes after it.
struct FileNameRule {
    bool cutAtFirstDot = false;
    std::string_view extension;
};
// object: "room.x" opens room.plg.
inline constexpr FileNameRule OBJECT_FILE_NAME{true, ".plg"};
// figure: the extension goes after the name as given, even one that has it.
inline constexpr FileNameRule FIGURE_FILE_NAME{false, ".fig"};
// plgfile, include and palette: the name as given.
inline constexpr FileNameRule PLAIN_FILE_NAME{false, ""};

struct FileCloser {
    void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
// An open file that closes itself.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

enum class OpenFailure {
    NONE,          // the file is open
    NAME_TOO_LONG, // the name built is longer than MAX_PATH_LENGTH: nothing tried
    NOT_FOUND,     // no name tried opened a file
    NOT_A_FILE,    // a name tried was a folder, device, FIFO or socket, and no
                   // name tried was a regular file
    NO_DESCRIPTOR, // a name met a process or system without a file descriptor
                   // left; nothing more was tried
};

struct NamedFile {
    FileHandle file; // nullptr when nothing opened
    OpenFailure failure = OpenFailure::NONE;
    // The names handed to the file system, in the order tried; the last one
    // is the name of the open file. Empty when the name was refused.
    std::vector<std::string> tried;
    // The name of the open file as the statement gave it, after its rule but
    // without the LoadPath or the world's folder: warnings about its
    // contents name it so.
    std::string shownName;
    // The first name tried that was no regular file (a folder, device, FIFO
    // or socket), "" when none was; set also when a later name opened.
    std::string refused;
    // How far the open file is read (namedFileReadLimit).
    ReadLimit limit;
    // From openRepeatedFile: the file's whole text, read when it was opened
    // first; file is then nullptr.
    std::shared_ptr<const std::string> text;

    [[nodiscard]] std::FILE* get() const { return file.get(); }
    [[nodiscard]] explicit operator bool() const { return file != nullptr || text != nullptr; }
};

// Opens the file that a statement names by name, built after rule and
// looked up as openNamedFile does. Every statement that opens a file does
// it here, so the names tried are decided in one place. When that opens
// nothing, the same name is tried inside the world's folder; then, for a
// rule that cut the name at its first '.', the name cut at the first '.'
// of its last part instead ("../box" is "../box.plg"), and for a rule whose
// extension the name already ends in, the name as given ("robot.fig"), each
// here and inside the world's folder. Only then, each folder with both
// spellings before the next folder: beside the file being read
// (BesideFolder) and in each search root, for a name that does not begin
// with a separator or a drive. Last, a DOS absolute name (a drive, or a
// leading `\`, in the name or in the LoadPath) without its drive and
// leading separators, in every one of those places in the same order. A
// name that opens nothing at all is a warning at place, with the names
// tried. Once a name meets a process or system without a file descriptor
// left, no further name is tried.
[[nodiscard]] NamedFile openStatementFile(std::string_view name, FileNameRule rule,
                                          WarningPlace place = {});

// As openStatementFile, for a file that many statements may name alike
// (object statements naming one mesh): a regular file of at most
// KEPT_FILE_SIZE bytes is read whole at once and closed, and its text is
// the result's text. A later call with the same name, rule, LoadPath and
// world folder, while the file that opened keeps its device, inode, size and
// times, gives the same result from memory after one stat of that file's
// name: the names that did not open before are not tried again, as each
// folder is listed once per conversion. Read the result through a
// TextInput of its file, and its text as the TextInput's memory.
[[nodiscard]] NamedFile openRepeatedFile(std::string_view name, FileNameRule rule,
                                         WarningPlace place = {});
