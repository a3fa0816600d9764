#include "readers/warnings.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

WarningState warningState{};

void installWarningSink(WarningSink sink) { warningState.sink = sink; }

void resetWarnings() { warningState = WarningState{}; }

std::uint64_t warningCount() {
    return std::accumulate(warningState.counts.begin(), warningState.counts.end(),
                           std::uint64_t{0});
}

std::size_t formatWarningSummary(char* buffer, std::size_t size) noexcept {
    if (size == 0) return 0;
    buffer[0] = '\0';
    const std::uint64_t total = warningCount();
    if (total == 0) return 0;
    std::size_t length = 0;
    const auto add = [&](const char* format, auto... values) {
        if (length >= size - 1) return;
        const int n = std::snprintf(buffer + length, size - length, format, values...);
        if (n > 0) length = std::min(size - 1, length + static_cast<std::size_t>(n));
    };
    add("quendarl: %llu %s (", static_cast<unsigned long long>(total),
        total == 1 ? "warning" : "warnings");
    bool first = true;
    for (std::size_t k = 0; k < WARNING_KINDS; ++k) {
        if (warningState.counts[k] == 0) continue;
        add("%s%llu %.*s", first ? "" : ", ",
            static_cast<unsigned long long>(warningState.counts[k]),
            static_cast<int>(WARNING_KIND_NAMES[k].size()), WARNING_KIND_NAMES[k].data());
        first = false;
    }
    add(")");
    return length;
}

std::string warningSummary() {
    char buffer[WARNING_SUMMARY_SIZE];
    const std::size_t length = formatWarningSummary(buffer, sizeof buffer);
    return std::string(buffer, length);
}

namespace warning_detail {

bool count(WarningKind kind, WarningPlace place) {
    const auto k = static_cast<std::size_t>(kind);
    ++warningState.counts[k];
    auto found = warningState.perFile.find(place.file);
    if (found == warningState.perFile.end())
        found = warningState.perFile.emplace(std::string(place.file), PerKindCounts{}).first;
    auto& perKind = found->second;
    const std::uint32_t seen = ++perKind[k];
    if (seen <= MAX_WARNINGS_SHOWN) return true;
    if (seen == MAX_WARNINGS_SHOWN + 1) {
        // Said once; the rest of this kind in this file are only counted.
        begin(place);
        append("more than ");
        append(MAX_WARNINGS_SHOWN);
        append(' ');
        append(WARNING_KIND_NAMES[k]);
        append(" warnings in this file; the rest are only counted");
        finish();
    }
    return false;
}

void begin(WarningPlace place) {
    std::string& text = warningState.text;
    if (place.file.empty() && place.line == 0) {
        text.assign("quendarl: warning: ");
        return;
    }
    text.assign(place.file);
    text += ':';
    append(place.line);
    text += ": warning: ";
}

void finish() { warningState.sink.write(warningState.sink.context, warningState.text); }

} // namespace warning_detail
