#pragma once
#include <string>
#include <string_view>

// The DEF name under which a Segment, Light or Camera of this name is
// written, or an empty text when it gets none.
[[nodiscard]] std::string vrmlName(std::string_view name);
