#include "readers/warnings.h"

#include <numeric>

WarningState warningState{};

void installWarningSink(WarningSink sink) { warningState.sink = sink; }

void resetWarnings() { warningState = WarningState{}; }

std::uint64_t warningCount() {
    return std::accumulate(warningState.counts.begin(), warningState.counts.end(),
                           std::uint64_t{0});
}

std::string warningSummary() {
    const std::uint64_t total = warningCount();
    if (total == 0) return {};
    std::string line =
        "quendarl: " + std::to_string(total) + (total == 1 ? " warning (" : " warnings (");
    bool first = true;
    for (std::size_t k = 0; k < WARNING_KINDS; ++k) {
        if (warningState.counts[k] == 0) continue;
        if (!first) line += ", ";
        first = false;
        line += std::to_string(warningState.counts[k]);
        line += ' ';
        line += WARNING_KIND_NAMES[k];
    }
    line += ')';
    return line;
}

namespace warning_detail {

bool count(WarningKind kind, WarningPlace place) {
    const auto k = static_cast<std::size_t>(kind);
    ++warningState.counts[k];
    auto& perKind = warningState.perFile[std::string(place.file)];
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
    text.assign(place.file);
    text += ':';
    append(place.line);
    text += ": warning: ";
}

void finish() { warningState.sink.write(warningState.sink.context, warningState.text); }

} // namespace warning_detail
