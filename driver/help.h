#pragma once
#include <string>

// The text of -h and --help: the usage, every option and the exit statuses,
// the formats as the format table names them.
[[nodiscard]] std::string helpText();
