/*
 * Builds the whole help as one string, from top to bottom, and leaves printing it to the caller.
 * Entries that are already laid out are plain literals, while longer or composed descriptions pass
 * through appendOption, which places the spelling, and appendWrapped, which breaks the lines. The
 * phrases about formats are put together from the format table, so a new row there shows up in the
 * lists without a change here.
 */
#include "driver/help.h"

#include <string_view>
#include <vector>

#include "driver/formats.h"

namespace {

// The help fits a terminal of 80 columns with a margin of two.
constexpr std::size_t HELP_WIDTH = 78;
// The column where each option's description starts.
constexpr std::size_t DESCRIPTION_COLUMN = 19;

// Appends words, wrapped at HELP_WIDTH, to text whose last line already
// holds `column` characters; later lines start with `indent` blanks. Ends
// with a newline.
void appendWrapped(std::string& text, std::string_view words, std::size_t column,
                   std::size_t indent) {
    // Starts false even when the line already holds text, so the first word gets no blank before
    // it and is never moved down. A word wider than the line therefore overflows on a line of its
    // own instead of leaving an empty one above it.
    bool lineHasWord = false;
    while (!words.empty()) {
        const std::size_t end = words.find(' ');
        const std::string_view word = words.substr(0, end);
        words = end == std::string_view::npos ? std::string_view() : words.substr(end + 1);
        // Two blanks in a row give an empty word. Dropping it makes any run of blanks count as
        // one, so hand-made alignment does not survive this function.
        if (word.empty()) continue;
        // The 1 is the blank before the word. At column 70 a word of 7 characters still fits (70 +
        // 1 + 7 = 78), and one of 8 goes to the next line.
        if (lineHasWord && column + 1 + word.size() > HELP_WIDTH) {
            text += '\n';
            text.append(indent, ' ');
            column = indent;
            lineHasWord = false;
        }
        if (lineHasWord) {
            text += ' ';
            ++column;
        }
        text += word;
        // Counts bytes, so the width is right only for text of one byte per character.
        column += word.size();
        lineHasWord = true;
    }
    text += '\n';
}

// One option: its spelling, and its description from DESCRIPTION_COLUMN on,
// on a line of its own when the spelling leaves no two blanks before it.
void appendOption(std::string& text, std::string_view spelling, std::string_view description) {
    const std::string_view lead = "  ";
    text += lead;
    text += spelling;
    // Spellings of up to 15 characters share the line (2 + 15 + 2 = 19). "-j N, --jobs N" has 14
    // and is padded with 3 blanks; "--lod finest|all" has 16, so its description starts on the
    // next line. The test also keeps the unsigned subtraction below from wrapping.
    if (lead.size() + spelling.size() + 2 <= DESCRIPTION_COLUMN) {
        text.append(DESCRIPTION_COLUMN - lead.size() - spelling.size(), ' ');
    } else {
        text += '\n';
        text.append(DESCRIPTION_COLUMN, ' ');
    }
    appendWrapped(text, description, DESCRIPTION_COLUMN, DESCRIPTION_COLUMN);
}

// Parts joined as a sentence lists them: "a, b or c".
std::string joinAsList(const std::vector<std::string>& parts) {
    std::string list;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // Two parts give "a or b", a single part stands alone, and no parts give an empty string.
        if (i > 0) list += i + 1 == parts.size() ? " or " : ", ";
        list += parts[i];
    }
    return list;
}

// Each format as text(format) gives it, the default one marked.
template <class Text> std::string listFormats(Text text) {
    std::vector<std::string> parts;
    for (const OutputFormat& format : outputFormats()) {
        std::string part(text(format));
        // The mark joins the part before the list is built, so it stays beside its own format
        // wherever that comes in the order.
        if (&format == &defaultFormat()) part += " (the default)";
        parts.push_back(std::move(part));
    }
    return joinAsList(parts);
}

// What the -o suffixes choose. The default's own suffixes choose what any
// other name gets too, so only the other formats' are named.
std::string suffixRules() {
    std::string rules;
    for (const OutputFormat& format : outputFormats()) {
        // With the present table this skips vrml as the default and vrml97 for having no suffixes.
        // The text starts "a FILE ending in .glb chooses GLB; a FILE ending in .gltf chooses
        // glTF".
        if (&format == &defaultFormat() || format.suffixes.empty()) continue;
        std::vector<std::string> suffixes(format.suffixes.begin(), format.suffixes.end());
        if (!rules.empty()) rules += "; ";
        rules += "a FILE ending in ";
        rules += joinAsList(suffixes);
        rules += " chooses ";
        rules += format.title;
    }
    return rules;
}

} // namespace

std::string helpText() {
    std::string text = "Usage: quendarl [options] world.wld\n"
                       "       quendarl [options] --out-dir DIR world.wld...\n";
    // Both columns are 0 because the usage above ends with a newline. The full stop is added
    // without a blank, so wrapping cannot part it from the last word.
    appendWrapped(text,
                  "Converts a world file, with the PLG, FIG, palette and world files it names, "
                  "into one scene: " +
                      listFormats([](const OutputFormat& f) { return f.help; }) + ".",
                  0, 0);
    // The descriptions in these literals are aligned by hand to column 19. A change of
    // DESCRIPTION_COLUMN or HELP_WIDTH does not reach them, nor the -w, --strict, -h and --version
    // entries further down.
    text += "\n"
            "Options (before the world file):\n"
            "  -b               also write the world's sky colour as the background\n"
            "                   (any option that begins with -b)\n";
    std::string output = "write the scene to FILE instead of standard output (- is standard "
                         "output); FILE is replaced only once the whole scene is written";
    // The "; " is added only when there are rules to follow it, so the sentence never ends in a
    // stray separator.
    if (const std::string rules = suffixRules(); !rules.empty()) output += "; " + rules;
    appendOption(text, "-o FILE, --output FILE", output);
    appendOption(text, "--format " + joinFormatNames("|", "|"),
                 "the output format: " +
                     listFormats([](const OutputFormat& f) { return f.title; }));
    appendOption(text, "--lod finest|all",
                 "glTF: write each shape's finest level of detail alone (the default), or "
                 "every level, the coarser ones in MSFT_lod, which some readers show as "
                 "extra shapes");
    appendOption(text, "--out-dir DIR",
                 "convert every world named into DIR, each as if run alone, to its path "
                 "relative to the current folder with the format's suffix (a world above the "
                 "current folder or named from the root keeps only its file name); DIR is "
                 "created when missing");
    appendOption(text, "-I DIR",
                 "look for the files a world names in DIR too, after the current folder, the "
                 "world's folder and the folder of the file that names them (repeatable: the "
                 "folders in the order given)");
    text += "  -w               report on standard error, one line each, everything the\n"
            "                   conversion passes over (FILE:LINE: warning: WHAT)\n"
            "  --strict         as -w, and exit with status 3 when anything was reported\n";
    // The 8 repeats the cap in defaultThreads, and the two must change together.
    appendOption(text, "-j N, --jobs N",
                 "convert with N threads (the default: the number of cores, at most 8); with "
                 "--out-dir up to N worlds at once");
    text += "  -h, --help       print this help and exit\n"
            "  --version        print the version and exit\n";
    appendOption(text, "--", "end of the options: the next argument is the world file");
    appendWrapped(text,
                  "Long options also take their value after '=' (--format=glb), -j and -I "
                  "joined to them (-j4). An option after the world file is reported and "
                  "ignored.",
                  0, 0);
    // Kept as a literal because wrapping would run the rows together. The numbers are text alone,
    // so a change to an exit status must be made here too.
    text += "\n"
            "Exit status (with --out-dir, the highest of any world):\n"
            "  0  the scene was written\n"
            "  1  no world file was named, or the command line cannot be carried out\n"
            "  2  the world file could not be opened\n"
            "  3  --strict, and warnings were given (the scene is still written)\n"
            "  4  the output could not be created or written\n";
    return text;
}
