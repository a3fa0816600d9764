#pragma once
// The output formats, one row each: how the command line chooses a format,
// what it writes and where, how the help names it, and the writer. A new
// format is a folder of its own for its writer and one row of this table.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

struct Output;
struct World;
struct WriterSettings;

// What every writer is handed: the sink, the scene, the settings the driver
// filled, and the world file as the command line named it (the VRML header
// names it).
struct WriteRequest {
    Output& out;
    const World& world;
    const WriterSettings& settings;
    std::string_view sourceName;
    // For a format of a file beside the main one (gltf): its sink, and its
    // name as the main file refers to it (a relative URI); else null and "".
    Output* companion = nullptr;
    std::string_view companionUri;
};

// How a writer ended. A write to the sink that failed is the Output's own
// record (writeError); this says what the format itself cannot hold.
struct WriteResult {
    // OUT_OF_MEMORY: nothing written, not even the writer's own tables fit.
    enum Status { WRITTEN, TOO_LARGE, OUT_OF_MEMORY };
    Status status = WRITTEN;
    // TOO_LARGE, with nothing written: the limit the scene passes, as the
    // error message names it ("The glTF file would pass 4 GiB").
    std::string_view limit;
    // WRITTEN: what the writer left out for want of storage.
    std::uint64_t shapesLeftOut = 0;
    std::uint64_t namesLeftOut = 0;
};

struct OutputFormat {
    std::string_view name;  // --format NAME, in any letter case
    std::string_view title; // the format's name in the help: "GLB"
    std::string_view help;  // what the help says it is: "GLB (binary glTF 2.0)"
    // An -o name that ends in one of these, in any letter case, chooses the
    // format when --format does not.
    std::span<const std::string_view> suffixes;
    std::string_view outDirSuffix; // the suffix of the files it writes under --out-dir
    bool standardOutput;           // false: it needs -o (a format of several files)
    // The suffix of the file written beside the main one, in place of the
    // main file's suffix (a .bin beside a .gltf); empty for none. The
    // driver writes both to temporary files and puts the companion in
    // place first.
    std::string_view companionSuffix;
    // Bytes of storage set aside before the reading and given back before
    // the writing, for a writer that plans the file in tables of its own:
    // reading that uses up all storage still leaves it that much room.
    std::size_t planningRoom;
    WriteResult (*write)(const WriteRequest& request);
};

// Every format, the default (the one of a run that names none) first.
[[nodiscard]] std::span<const OutputFormat> outputFormats();
[[nodiscard]] const OutputFormat& defaultFormat();
// The format of --format NAME, in any letter case; null when none is.
[[nodiscard]] const OutputFormat* formatNamed(std::string_view name);
// The first format of the table that claims the suffix of fileName, in any
// letter case; null when none does.
[[nodiscard]] const OutputFormat* formatOfFileName(std::string_view fileName);
// The names of every format in table order, separated by separator, the
// last two by lastSeparator: "vrml or glb", "vrml|glb".
[[nodiscard]] std::string joinFormatNames(std::string_view separator,
                                          std::string_view lastSeparator);
