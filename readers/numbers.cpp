#include "readers/numbers.h"

#include <cstdint>
#include <cstdlib>

double parseFloat(const char* text) { return std::strtod(text, nullptr); }

long parseInteger(const char* text) { return std::strtol(text, nullptr, 0); }

long parseDecimal(const char* text) { return std::strtol(text, nullptr, 10); }

int toInt(long v) {
    return static_cast<int>(static_cast<std::int32_t>(static_cast<std::uint32_t>(
        static_cast<std::uint64_t>(v) & 0xFFFFFFFFu)));
}
