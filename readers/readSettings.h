#pragma once
// What the reading of a world takes from the run: handed by the driver to
// readWorldFile, and by each statement to the files it reads.
struct ReadSettings {
    int threads = 1; // -j: threads that may parse the lines of a large PLG representation
};
