#pragma once
#include <string>
#include <string_view>
#include <unordered_map>

// The DEF name under which a Segment, Light or Camera of this name is
// written, or an empty text when it gets none: an unnamed record ("No Name"
// in any case), or a name that is empty once its trailing white space is
// gone. prefix goes in front of the cleaned name ("camera_" for cameras);
// a result that would begin with a digit gets "_" in front.
[[nodiscard]] std::string vrmlName(std::string_view name, std::string_view prefix = {});

struct Output;
// "DEF name " with the name made by vrmlName, or nothing when it gives none.
void writeDef(Output& out, std::string_view name, std::string_view prefix = {});

// The text of a name as UTF-8: a name whose bytes are valid UTF-8 is kept as
// it is (what today's editors write); any other is read as Latin-1, each
// byte above 127 becoming its two-byte UTF-8 form.
[[nodiscard]] std::string utf8Text(std::string_view name);
// True when every byte of text is part of a valid UTF-8 sequence (no
// overlong form, no surrogate, nothing past U+10FFFF): the names utf8Text
// keeps as they are.
[[nodiscard]] bool isValidUtf8(std::string_view text);

// The DEF name of a node in a format whose names must also be XML names
// (X3D): vrmlName's name, with every character other than an ASCII letter,
// a digit or '_' as '_'. Such a name never holds '-', which the names that
// a writer makes up for its own nodes can use so that they never meet these.
[[nodiscard]] std::string plainName(std::string_view name, std::string_view prefix = {});

// Names made unique within one file, in the order they are taken: a name
// that is already taken gets "_2", "_3", ... (the first suffix that makes
// it free). An empty name stays empty and takes nothing.
class UniqueNames {
  public:
    // Storage that runs out inside (a bad_alloc) leaves the name untaken, so
    // a caller that then writes the node unnamed keeps every name unique.
    [[nodiscard]] std::string take(std::string name);

  private:
    // Every name taken, with the next suffix to try for it.
    std::unordered_map<std::string, unsigned long> taken_;
};
