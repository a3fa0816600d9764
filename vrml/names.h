#pragma once
#include <string>
#include <string_view>

// The DEF name under which a Segment, Light or Camera of this name is
// written, or an empty text when it gets none: an unnamed record ("No Name"
// in any case), or a name that is empty once its trailing white space is
// gone. prefix goes in front of the cleaned name ("camera_" for cameras);
// a result that would begin with a digit gets "_" in front.
[[nodiscard]] std::string vrmlName(std::string_view name, std::string_view prefix = {});

struct Output;
// "DEF name " with the name made by vrmlName, or nothing when it gives none.
void writeDef(Output& out, std::string_view name, std::string_view prefix = {});
