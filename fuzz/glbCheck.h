#pragma once
// A structural check of a binary glTF file as the converter writes it: the
// framing (header, chunk lengths and padding), well-formed JSON in valid
// UTF-8, every buffer view inside the buffer and every accessor inside its
// view at an offset aligned to its component size, every index below the
// vertex count of its primitive, positions inside their accessor's min and
// max, no NaN or infinity in the JSON or among the floats of the binary
// chunk, unit quaternions, names of valid UTF-8, node names unique in the
// file, and nodes that form a forest. Used by the world
// fuzz target and the unit tests.
#include <string>
#include <string_view>

// An empty text when the file passes, else what is wrong with it.
[[nodiscard]] std::string checkGlb(std::string_view file);
