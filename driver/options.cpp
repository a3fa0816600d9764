#include "driver/options.h"

#include <string_view>

#include "scene/text.h"

namespace {

// One command-line option: its exact spelling, whether the next argument is
// its value, and what it sets.
struct OptionRule {
    std::string_view name;
    bool takesValue;
    void (*apply)(Options& options, const char* value);
};

// The format of --format NAME, or a message when NAME is none of them.
void readFormat(Options& options, const char* name, std::FILE* err) {
    if (equalsIgnoreCase(name, "vrml") || equalsIgnoreCase(name, "glb")) {
        options.format = equalsIgnoreCase(name, "glb") ? OutputFormat::GLB : OutputFormat::VRML;
        options.formatGiven = true;
    } else {
        std::fprintf(err, "unknown format '%s' ignored (vrml or glb)\n", name);
    }
}

constexpr OptionRule optionTable[] = {
    {"-b", false, [](Options& options, const char*) { options.background = true; }},
    {"-w", false, [](Options& options, const char*) { options.warnings = true; }},
    {"--strict", false,
     [](Options& options, const char*) {
         options.warnings = true;
         options.strict = true;
     }},
    {"-o", true, [](Options& options, const char* value) { options.outputName = value; }},
    {"-h", false, [](Options& options, const char*) { options.help = true; }},
    {"--help", false, [](Options& options, const char*) { options.help = true; }},
    {"--version", false, [](Options& options, const char*) { options.version = true; }},
    {"--format", true, [](Options& options, const char* value) { options.formatName = value; }},
};

const OptionRule* findOption(std::string_view argument) {
    for (const OptionRule& rule : optionTable) {
        if (rule.name == argument) return &rule;
    }
    return nullptr;
}

} // namespace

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
            rule->apply(options, value);
        } else if (argv[i][1] == 'b') {
            // Any other flag that starts with -b asks for the background, as
            // the shortest spelling always has; the exact spellings of the
            // table come first.
            options.background = true;
        } else {
            std::fprintf(err, "unknown flag '%s' ignored\n", argv[i]);
        }
    }
    if (options.formatName) readFormat(options, options.formatName, err);
    if (i < argc) options.worldName = argv[i];
    return options;
}

OutputFormat outputFormat(const Options& options) {
    if (options.formatGiven) return options.format;
    const std::string_view name = options.outputName ? options.outputName : "";
    constexpr std::string_view GLB_SUFFIX = ".glb";
    if (name.size() >= GLB_SUFFIX.size() &&
        equalsIgnoreCase(name.substr(name.size() - GLB_SUFFIX.size()), GLB_SUFFIX))
        return OutputFormat::GLB;
    return OutputFormat::VRML;
}
