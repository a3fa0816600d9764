#include "driver/options.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "driver/cores.h"
#include "driver/formats.h"

namespace {

// How an option's value may be written in the option's own argument, besides
// as the next argument: `--output=FILE`, or `-j4` for a one-letter option.
enum class Joined { NO, AFTER_EQUALS, AFTER_NAME };

// One command-line option: its exact spelling, whether the next argument is
// its value, and what it sets.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    Joined joined;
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

bool applyOutput(Options& options, const char* value) {
    // `-o -` is standard output, as if no -o had been given.
    options.outputName = std::strcmp(value, "-") == 0 ? nullptr : value;
    return true;
}

bool applyFormat(Options& options, const char* value) {
    options.formatName = value;
    return true;
}

bool applyStrict(Options& options, const char*) {
    options.warnings = true;
    return options.strict = true;
}

bool applyHelp(Options& options, const char*) { return options.help = true; }

constexpr OptionRule optionTable[] = {
    {"-b", false, Joined::NO,
     [](Options& options, const char*) { return options.background = true; }},
    {"-w", false, Joined::NO,
     [](Options& options, const char*) { return options.warnings = true; }},
    {"--strict", false, Joined::NO, applyStrict},
    {"-o", true, Joined::NO, applyOutput},
    {"--output", true, Joined::AFTER_EQUALS, applyOutput},
    {"-h", false, Joined::NO, applyHelp},
    {"--help", false, Joined::NO, applyHelp},
    {"--version", false, Joined::NO,
     [](Options& options, const char*) { return options.version = true; }},
    {"--format", true, Joined::AFTER_EQUALS, applyFormat},
    {"-j", true, Joined::AFTER_NAME, applyThreads},
    {"--jobs", true, Joined::AFTER_EQUALS, applyThreads},
    {"--out-dir", true, Joined::AFTER_EQUALS,
     [](Options& options, const char* value) {
         options.outDir = value;
         return true;
     }},
    {"-I", true, Joined::AFTER_NAME,
     [](Options& options, const char* value) {
         options.searchRoots.push_back(value);
         return true;
     }},
    // glTF readers without MSFT_lod show every level as a shape of its own:
    // the finest alone is written unless every level is asked for.
    {"--lod", true, Joined::AFTER_EQUALS,
     [](Options& options, const char* value) {
         const std::string_view v = value;
         if (v != "all" && v != "finest") return false;
         options.allLevels = v == "all";
         return true;
     }},
};

// An argument that is one of the table's options: the rule, and the value
// the argument itself holds (`--format=glb`, `-j4`), or nullptr when the
// value, if any, is the next argument.
struct OptionMatch {
    const OptionRule* rule = nullptr;
    const char* joinedValue = nullptr;
};

OptionMatch findOption(const char* argument) {
    const std::string_view text = argument;
    for (const OptionRule& rule : optionTable)
        if (rule.name == text) return {&rule, nullptr};
    for (const OptionRule& rule : optionTable) {
        if (!text.starts_with(rule.name)) continue;
        const std::size_t end = rule.name.size();
        if (rule.joined == Joined::AFTER_EQUALS && text[end] == '=')
            return {&rule, argument + end + 1};
        if (rule.joined == Joined::AFTER_NAME) return {&rule, argument + end};
    }
    return {};
}

bool startsOptions(const char* argument) { return argument[0] == '-'; }

// The arguments from the one after the first world on: with `--` among them,
// every later argument is a world.
void readLateArguments(Options& options, int i, int argc, const char* const* argv) {
    bool worldsOnly = false;
    for (; i < argc; ++i) {
        const char* argument = argv[i];
        if (worldsOnly || !startsOptions(argument)) {
            options.worlds.push_back(argument);
            options.late.push_back({argument, LateArgument::WORLD});
            continue;
        }
        if (options.outDir && std::strcmp(argument, "--") == 0) {
            worldsOnly = true;
            continue;
        }
        const OptionMatch match = findOption(argument);
        // -b and its longer spellings after the world stay silent without
        // -w, as they always have: they are no option the run looks at.
        if (!match.rule || match.rule->name == "-b") {
            options.late.push_back({argument, LateArgument::OTHER_FLAG});
            continue;
        }
        options.late.push_back({argument, LateArgument::OWN_OPTION});
        // The option's value goes with it.
        if (match.rule->takesValue && !match.joinedValue && i + 1 < argc) ++i;
    }
}

} // namespace

int defaultThreads() { return std::min(usableCores(), 8); }

Options parseOptions(int argc, const char* const* argv, std::FILE* err) {
    Options options;
    int i = 1;
    for (; i < argc && startsOptions(argv[i]); ++i) {
        const char* argument = argv[i];
        if (std::strcmp(argument, "--") == 0) {
            ++i; // the next argument is the world, whatever it looks like
            break;
        }
        if (const OptionMatch match = findOption(argument); match.rule) {
            const OptionRule& rule = *match.rule;
            const char* value = match.joinedValue;
            if (rule.takesValue && !value) {
                if (i + 1 >= argc) {
                    std::fprintf(err, "option '%s' needs a value\n", argument);
                    ++options.passedOver;
                    continue;
                }
                value = argv[++i];
            }
            if (!rule.apply(options, value)) {
                std::fprintf(err, "option '%.*s' ignored: its value '%s' is not one it takes\n",
                             static_cast<int>(rule.name.size()), rule.name.data(), value);
                ++options.passedOver;
            }
        } else if (argument[1] == 'b') {
            // Any other flag that starts with -b asks for the background,
            // so that longer spellings such as -background and -bw act as
            // -b; the exact spellings of the table come first.
            options.background = true;
        } else {
            std::fprintf(err, "unknown flag '%s' ignored\n", argument);
            ++options.passedOver;
        }
    }
    if (options.formatName) {
        options.format = formatNamed(options.formatName);
        if (!options.format) {
            std::fprintf(err, "unknown format '%s': the formats are %s\n", options.formatName,
                         joinFormatNames(", ", " and ").c_str());
            options.unknownFormat = true;
        }
    }
    if (i < argc) {
        options.worldName = argv[i];
        options.worlds.push_back(argv[i]);
        readLateArguments(options, i + 1, argc, argv);
    }
    return options;
}

const OutputFormat& outputFormat(const Options& options) {
    if (options.format) return *options.format;
    if (options.outputName)
        if (const OutputFormat* format = formatOfFileName(options.outputName)) return *format;
    return defaultFormat();
}
