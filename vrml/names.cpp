#include "vrml/names.h"

std::string vrmlName(std::string_view) { return {}; } // TODO(writer)
