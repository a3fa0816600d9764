#pragma once
// How a writer ended, for the formats whose writers keep tables of their
// own (glTF, VRML97 and X3D): written whole, written with parts left out
// where storage ran out, or not written.
#include <cstdint>

struct WriteOutcome {
    enum Status {
        WRITTEN,       // the file is written (maybe with parts left out, below)
        TOO_LARGE,     // nothing written: the format cannot state the file's size
        OUT_OF_MEMORY, // nothing written: not even the table of the nodes fits
    };
    Status status = WRITTEN;
    // What was left out for want of storage: whole shapes (the node of the
    // segment stays, without its mesh), and node names.
    std::uint64_t shapesLeftOut = 0;
    std::uint64_t namesLeftOut = 0;

    explicit operator bool() const { return status == WRITTEN; }
};
