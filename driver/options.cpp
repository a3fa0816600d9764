#include "driver/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string_view>

#include "driver/cores.h"
#include "driver/formats.h"

namespace {

// One command-line option: its exact spelling, whether the next argument is
// its value, and what it sets.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    // False when the value is not one the option takes.
    bool (*apply)(Options& options, const char* value);
};

// A decimal number of threads, 1 or more; above MAX_THREADS counts as that.
// Digits only: strtol would also take leading white space and a sign.
bool applyThreads(Options& options, const char* value) {
    if (*value < '0' || *value > '9') return false;
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(value, &end, 10);
    if (end == value || *end != '\0' || n < 1) return false;
    options.threads = errno == ERANGE || n > MAX_THREADS ? MAX_THREADS : static_cast<int>(n);
    return true;
}

// The format of --format NAME, or a message naming the formats when NAME
// is none of them.
void readFormat(Options& options, const char* name, std::FILE* err) {
    options.format = formatNamed(name);
    if (!options.format)
        std::fprintf(err, "unknown format '%s' ignored (%s)\n", name,
                     joinFormatNames(", ", " or ").c_str());
}

constexpr OptionRule optionTable[] = {
    {"-b", false, [](Options& options, const char*) { return options.background = true; }},
    {"-w", false, [](Options& options, const char*) { return options.warnings = true; }},
    {"--strict", false,
     [](Options& options, const char*) {
         options.warnings = true;
         return options.strict = true;
     }},
    {"-o", true,
     [](Options& options, const char* value) {
         options.outputName = value;
         return true;
     }},
    {"-h", false, [](Options& options, const char*) { return options.help = true; }},
    {"--help", false, [](Options& options, const char*) { return options.help = true; }},
    {"--version", false, [](Options& options, const char*) { return options.version = true; }},
    {"--format", true,
     [](Options& options, const char* value) {
         options.formatName = value;
         return true;
     }},
    {"-j", true, applyThreads},
};

const OptionRule* findOption(std::string_view argument) {
    for (const OptionRule& rule : optionTable) {
        if (rule.name == argument) return &rule;
    }
    return nullptr;
}

} // namespace

int defaultThreads() { return std::min(usableCores(), 8); }

Options parseOptions(int argc, const char* const* argv, std::FILE* err) {
    Options options;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        if (const OptionRule* rule = findOption(argv[i])) {
            const char* value = nullptr;
            if (rule->takesValue) {
                if (i + 1 >= argc) {
                    std::fprintf(err, "option '%s' needs a value\n", argv[i]);
                    continue;
                }
                value = argv[++i];
            }
            if (!rule->apply(options, value))
                std::fprintf(err, "option '%s' ignored: its value '%s' is not one it takes\n",
                             argv[i - 1], value);
        } else if (argv[i][1] == 'b') {
            // Any other flag that starts with -b asks for the background,
            // so that longer spellings such as -background and -bw act as
            // -b; the exact spellings of the table come first.
            options.background = true;
        } else {
            std::fprintf(err, "unknown flag '%s' ignored\n", argv[i]);
        }
    }
    if (options.formatName) readFormat(options, options.formatName, err);
    if (i < argc) options.worldName = argv[i];
    return options;
}

const OutputFormat& outputFormat(const Options& options) {
    if (options.format) return *options.format;
    if (options.outputName)
        if (const OutputFormat* format = formatOfFileName(options.outputName)) return *format;
    return defaultFormat();
}
