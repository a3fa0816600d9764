#pragma once
// A collection: every world of the command line converted into a folder
// (--out-dir), each as if run alone, side by side on threads.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

struct Options;

// Converts options.worlds into options.outDir with up to threads worlds at
// once; each world's messages go to err together, in command-line order,
// after a line naming the world, and a line of counts ends the run.
// Returns the highest exit status any world gave.
int convertCollection(const Options& options, int threads, std::FILE* err);

// The file a world converts to under --out-dir: the world's path relative to
// the current folder (`./` and `a/..` taken out of it), with its last
// suffix replaced by suffix, inside outDir. A world named by an absolute
// path, or by one that climbs above the current folder, keeps only its
// file name.
[[nodiscard]] std::string collectionOutputName(std::string_view outDir, std::string_view world,
                                               std::string_view suffix);

// Creates every folder that path names before its last '/', as `mkdir -p`
// does. Returns 0, or the errno of the first folder that could not be made
// (one that exists is no failure).
[[nodiscard]] int createFoldersOf(std::string_view path);

// How many threads a world taken now may use: budget threads in all, inUse
// of them held by the worlds converting, waiting worlds not started yet
// (this one included). One each while there are more worlds than threads;
// the threads left over are shared out among the last ones.
[[nodiscard]] int threadsForWorld(int budget, int inUse, std::size_t waiting);
