// FIG figure files and the figure statement of the world file.
#include "readers/figReader.h"

#include <cstdio>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "readers/files.h"
#include "readers/lines.h"
#include "readers/numbers.h"
#include "readers/plgReader.h"
#include "readers/readingState.h"
#include "readers/statements.h"
#include "readers/warnings.h"
#include "readers/worldReader.h"
#include "scene/segment.h"
#include "scene/shape.h"
#include "scene/text.h"

void setFigureScale(float x, float y, float z) { reading().fig.figureScale = Vector{x, y, z}; }

namespace {

// -- Statement templates

// Where one conversion of a template stores its value: %s, %f, %ld, %d.
using ScanTarget = std::variant<std::string*, float*, long*, int*>;

template <class T> bool store(const ScanTarget& target, T value) {
    T* const* slot = std::get_if<T*>(&target);
    if (!slot) return false;
    **slot = value;
    return true;
}

const char* skipSpace(const char* p) {
    while (isCSpace(*p)) ++p;
    return p;
}

// Reads input against format as C's sscanf reads it: white space in the
// format matches any run of white space in the input, none included; %s
// skips white space and reads a word up to the next white space; %f, %ld and
// %d skip white space and read a number as strtof and strtol (base 10) do,
// %d narrowed to an int as a C cast narrows; any other character must come
// next in the input as it is. Stops at the first mismatch and returns the
// number of values stored; the targets not reached keep their values. stop,
// when given, is set to where the reading of input stopped.
int scanTemplate(const char* input, std::string_view format, std::span<const ScanTarget> targets,
                 const char** stop = nullptr) {
    const char* p = input;
    int stored = 0;
    // Where the words of the format that matched so far end: a mismatch
    // inside a word stops the reading at its start.
    const char* matched = p;
    struct StopAt {
        const char*& at;
        const char** stop;
        ~StopAt() {
            if (stop) *stop = at;
        }
    } stopAt{matched, stop};
    for (std::size_t i = 0; i < format.size();) {
        const char f = format[i];
        if (isCSpace(f)) {
            matched = p = skipSpace(p);
            while (i < format.size() && isCSpace(format[i])) ++i;
            continue;
        }
        if (f != '%') {
            if (*p != f) return stored;
            ++p;
            ++i;
            if (i == format.size() || isCSpace(format[i]) || format[i] == '%') matched = p;
            continue;
        }
        const bool isLong = format.substr(i + 1, 1) == "l";
        const std::size_t letterAt = i + (isLong ? 2 : 1);
        if (letterAt >= format.size() || static_cast<std::size_t>(stored) >= targets.size())
            return stored;
        const char letter = format[letterAt];
        i = letterAt + 1;
        const ScanTarget& target = targets[static_cast<std::size_t>(stored)];
        p = skipSpace(p);
        const char* next = p;
        bool ok = false;
        if (letter == 's') {
            while (*next != '\0' && !isCSpace(*next)) ++next;
            ok = next != p && store(target, std::string(p, next));
        } else if (letter == 'f') {
            // Into a float as sscanf stores it: the text rounded once.
            char* end = nullptr;
            const float value = scanFloat(p, &end);
            next = end;
            ok = next != p && store(target, value);
        } else if (letter == 'd') {
            char* end = nullptr;
            const long value = scanDecimal(p, &end);
            next = end;
            ok = next != p && (isLong ? store(target, value) : store(target, toInt(value)));
        }
        if (!ok) return stored;
        matched = p = next;
        ++stored;
    }
    return stored;
}

// A length of a FIG file times the figure scale, in double, stored as float.
float scaled(float value, float factor) {
    return toFloat(static_cast<double>(value) * static_cast<double>(factor));
}

// The rest of a comment, to and including its line feed. Text collected
// before the '#' stays in the statement.
void skipComment(TextInput& in) {
    int c = 0;
    do c = readTextChar(in);
    while (c != TEXT_END && c != '\n');
}

// -- Statements of a block

struct FigStatement {
    const char* text;       // from the keyword on, NUL-terminated
    std::string_view whole; // the statement as collected
    Segment* segment;
    std::optional<std::string_view> prefix;
    WarningPlace place;
    const ReadSettings& settings;
};

// The start of a statement's text for a warning: white space at its ends
// dropped, every other white space character a blank, at most 40
// characters.
std::string excerpt(std::string_view text) {
    std::size_t start = 0, end = text.size();
    while (start < end && isCSpace(text[start])) ++start;
    while (end > start && isCSpace(text[end - 1])) --end;
    std::string out(text.substr(start, end - start > 40 ? 40 : end - start));
    for (char& c : out)
        if (isCSpace(c)) c = ' ';
    if (end - start > 40) out += "...";
    return out;
}

bool isBlank(const char* p) {
    while (isCSpace(*p)) ++p;
    return *p == '\0';
}

bool startsWithFigKeyword(std::string_view text);

// What follows the end of a template that was read whole: text there is
// passed over.
void warnRest(const FigStatement& s, std::string_view keyword, const char* rest) {
    if (isBlank(rest)) return;
    const std::string shown = excerpt(rest);
    warn(WarningKind::FIG_STATEMENT, s.place, keyword, ": '", shown, "' not understood and ignored",
         startsWithFigKeyword(shown) ? " (a ';' missing before it?)" : "");
}

void applyPlgfile(const FigStatement& s) {
    std::string file;
    float sx = 1, sy = 1, sz = 1;
    long dx = 0, dy = 0, dz = 0;
    const ScanTarget targets[] = {&file, &sx, &sy, &sz, &dx, &dy, &dz};
    const char* stop = nullptr;
    // Without a file name there is nothing to load: the statement is ignored.
    const int stored =
        scanTemplate(s.text, "plgfile = %s scale %f,%f,%f shift %ld,%ld,%ld", targets, &stop);
    if (stored < 1) {
        warn(WarningKind::FIG_STATEMENT, s.place, "'", excerpt(s.whole),
             "' not understood: no file name after 'plgfile =' (written in lower case), ignored");
        return;
    }
    if (warningsOn()) {
        if (!isBlank(stop))
            warnRest(s, "plgfile", stop);
        else if (stored != 1 && stored != 4 && stored != 7)
            warn(WarningKind::FIG_STATEMENT, s.place,
                 "plgfile: a scale or shift lacks numbers, taken as 1 (scale) and 0 (shift)");
    }
    const Vector f = reading().fig.figureScale;
    setLoadScale(scaled(sx, f.x), scaled(sy, f.y), scaled(sz, f.z));
    // The shifts are whole numbers, made floats before they are scaled.
    setLoadOffset(scaled(static_cast<float>(dx), f.x), scaled(static_cast<float>(dy), f.y),
                  scaled(static_cast<float>(dz), f.z));
    const NamedFile stream = openStatementFile(file, PLAIN_FILE_NAME, s.place);
    if (!stream) return;
    TextInput in(stream.get(), stream.shownName, stream.limit);
    Shape* const shape = loadPlgShape(in, s.settings);
    if (!shape) {
        if (reading().plg.endedBeforeObject)
            warn(WarningKind::SHORT_FILE, s.place, "plgfile: '", file, "' holds no object");
        return;
    }
    Shape* const replaced = s.segment->shape;
    shape->figurePart = true;
    s.segment->shape = shape;
    // Only its block's Segment referred to the Shape replaced, and nothing
    // but that Shape to its colours: the block's Segment has no map of its
    // own (a Segment with one keeps what it had).
    if (replaced && !s.segment->surfaceMap) releasePlgShape(replaced);
}

void applyPos(const FigStatement& s) {
    long x = 0, y = 0, z = 0;
    const ScanTarget targets[] = {&x, &y, &z};
    const char* stop = nullptr;
    // A position lacking one of its numbers is ignored whole.
    if (scanTemplate(s.text, "pos = %ld,%ld,%ld", targets, &stop) < 3) {
        warn(WarningKind::FIG_STATEMENT, s.place, "'", excerpt(s.whole),
             "' not understood: pos needs three whole numbers, ignored");
        return;
    }
    if (warningsOn()) warnRest(s, "pos", stop);
    const Vector f = reading().fig.figureScale;
    setSegmentPosition(s.segment, toFloat(static_cast<double>(x) * f.x),
                       toFloat(static_cast<double>(y) * f.y),
                       toFloat(static_cast<double>(z) * f.z));
}

void applyRot(const FigStatement& s) {
    float x = 0, y = 0, z = 0;
    const ScanTarget targets[] = {&x, &y, &z};
    const char* stop = nullptr;
    if (scanTemplate(s.text, "rot = %f,%f,%f", targets, &stop) < 3) {
        warn(WarningKind::FIG_STATEMENT, s.place, "'", excerpt(s.whole),
             "' not understood: rot needs three numbers, ignored");
        return;
    }
    if (warningsOn()) warnRest(s, "rot", stop);
    // Turns the Segment further; a second rot adds to the first.
    rotateSegmentYXZ(s.segment, x, y, z);
}

void applyName(const FigStatement& s) {
    const std::size_t equals = s.whole.find('=');
    if (equals == std::string_view::npos) {
        warn(WarningKind::FIG_STATEMENT, s.place, "'", excerpt(s.whole),
             "' not understood: no '=' after name, ignored");
        return;
    }
    if (!s.prefix) return;
    std::size_t start = equals + 1;
    while (start < s.whole.size() && isCSpace(s.whole[start])) ++start;
    // The value runs to the end of the statement: white space and line
    // feeds before the ';' belong to it.
    std::string name(*s.prefix);
    name += '.';
    name += s.whole.substr(start);
    if (name.size() > FIG_NAME_LENGTH) {
        warn(WarningKind::BOUND, s.place, "name: '", excerpt(name), "' is longer than ",
             FIG_NAME_LENGTH, " characters with its prefix, cut to them");
        name.resize(FIG_NAME_LENGTH);
    }
    setSegmentName(s.segment, name);
}

// segnum and partnum number the parts of a figure; nothing here uses them.
void applyNothing(const FigStatement&) {}

struct FigKeyword {
    std::string_view keyword;
    void (*apply)(const FigStatement&);
};

// Tried in this order, each as a prefix of the statement in any case, so
// "position" is a pos statement and "rotation" a rot statement.
constexpr FigKeyword figKeywords[] = {
    {"plgfile", applyPlgfile}, {"pos", applyPos},        {"rot", applyRot},
    {"name", applyName},       {"segnum", applyNothing}, {"partnum", applyNothing},
};

bool startsWithFigKeyword(std::string_view text) {
    for (const FigKeyword& k : figKeywords)
        if (startsWithIgnoreCase(text, k.keyword)) return true;
    return false;
}

} // namespace

void readFigureStatement(std::string_view text, Segment* segment,
                         std::optional<std::string_view> prefix, WarningPlace place,
                         const ReadSettings& settings) {
    if (!segment) return;
    // A NUL byte of the file ends the statement's text.
    const std::string statement(text.substr(0, text.find('\0')));
    const char* start = skipSpace(statement.c_str());
    for (const FigKeyword& k : figKeywords) {
        if (startsWithIgnoreCase(start, k.keyword)) {
            k.apply(FigStatement{start, statement, segment, prefix, place, settings});
            return;
        }
    }
    if (*start != '\0')
        warn(WarningKind::FIG_STATEMENT, place, "'", excerpt(statement),
             "' not understood, ignored");
}

namespace {

// At the end of the file: the statements it cuts off and the blocks it
// closes.
template <class Blocks> void warnUnfinished(const Blocks& blocks, const TextInput& in) {
    for (const auto& block : blocks)
        if (block.statementLine != 0)
            warn(WarningKind::FIG_STATEMENT, WarningPlace{in.name, block.statementLine},
                 "statement never finished: the file ends before its ';', dropped");
    if (blocks.size() > 1)
        warn(WarningKind::FIG_STATEMENT, WarningPlace{in.name, blocks[1].openLine},
             "'{' never closed: the end of the file closes ", blocks.size() - 1,
             blocks.size() == 2 ? " block" : " blocks");
}

} // namespace

Segment* readFigure(TextInput& in, Segment* parent, std::optional<std::string_view> prefix,
                    const ReadSettings& settings) {
    Segment* root = createSegment(nullptr);
    if (!root) return nullptr;
    if (parent) attachSegment(root, parent);

    // The open blocks, outermost first, and the text of their statements on
    // one stack of characters: only the innermost block collects, so its
    // statement is always the top of the stack, from its start on, and an
    // outer block's unfinished statement waits below it.
    struct OpenBlock {
        Segment* segment;
        std::size_t textStart;
        // For warnings: the line of the block's '{', and of the first
        // character of its statement other than white space (0 while
        // there is none), and whether the statement was cut.
        long openLine = 0;
        long statementLine = 0;
        bool cut = false;
    };
    std::vector<OpenBlock> blocks{OpenBlock{root, 0}};
    std::string text;
    const auto place = [&in](long line) { return WarningPlace{in.name, line}; };
    for (;;) {
        const int c = readTextChar(in);
        if (c == TEXT_END) { // closes every open block
            if (warningsOn()) warnUnfinished(blocks, in);
            return root;
        }
        OpenBlock& block = blocks.back();
        switch (c) {
        case '#': skipComment(in); break;
        case ';':
            readFigureStatement(std::string_view(text).substr(block.textStart), block.segment,
                                prefix, place(block.statementLine), settings);
            text.resize(block.textStart);
            block.statementLine = 0;
            block.cut = false;
            break;
        case '{': {
            // Without a Segment the block is not opened: its characters are
            // read as part of the enclosing block, its '}' closes that one.
            Segment* child = createSegment(nullptr);
            if (!child) break;
            attachSegment(child, block.segment);
            blocks.push_back(OpenBlock{child, text.size(), in.lineFeeds + 1});
            break;
        }
        case '}': // an unfinished statement is dropped
            if (block.statementLine != 0)
                warn(WarningKind::FIG_STATEMENT, place(block.statementLine), "'",
                     excerpt(std::string_view(text).substr(block.textStart)),
                     "' never finished: '}' before its ';', dropped");
            text.resize(block.textStart);
            blocks.pop_back();
            if (blocks.empty()) { // a '}' at the top level ends the figure
                warn(WarningKind::FIG_STATEMENT, place(in.lineFeeds + 1),
                     "'}' without its '{': the rest of the file is not read");
                return root;
            }
            break;
        default:
            if (block.statementLine == 0 && !isCSpace(static_cast<char>(c)))
                block.statementLine = in.lineFeeds + 1;
            if (text.size() - block.textStart < FIG_STATEMENT_LENGTH) {
                text.push_back(static_cast<char>(c));
            } else if (!block.cut && !isCSpace(static_cast<char>(c))) {
                // Only text is lost: dropped white space changes nothing.
                block.cut = true;
                warn(WarningKind::BOUND, place(block.statementLine), "statement longer than ",
                     FIG_STATEMENT_LENGTH, " characters, cut to them");
            }
            break;
        }
    }
}

// figure [name=]file sx sy sz rx ry rz x y z parent
int handleFigure(const Statement& s) {
    if (!s.has(1)) return 0;
    const NameSplit split = splitAtEquals(s.argument(1));
    std::optional<std::string_view> prefix;
    std::string_view file = split.name;
    if (split.hasRest) {
        prefix = split.name;
        file = split.rest;
    }
    Segment* parent = s.has(11) ? findSegment(s.argument(11)) : nullptr;
    if (s.has(11) && !parent)
        warn(WarningKind::UNKNOWN_NAME, s.place, s.tokens[0], ": no segment named '",
             s.argument(11), "', the figure stays a root");
    setFigureScale(s.floatArgument(2, 1), s.floatArgument(3, 1), s.floatArgument(4, 1));

    // The extension goes after the name as given, even one that has it.
    Segment* root = nullptr;
    {
        const NamedFile stream = openStatementFile(file, FIGURE_FILE_NAME, s.place);
        if (!stream) return ERROR_CANNOT_OPEN;
        TextInput in(stream.get(), stream.shownName, stream.limit);
        // The PLG files it names are looked for beside it too.
        const BesideFolder beside(stream.tried.back());
        root = readFigure(in, parent, prefix, s.settings);
    }

    // Placed after the file: this position replaces one that the file gave
    // the root, and this rotation follows the file's. Not scaled.
    setSegmentPosition(root, s.floatArgument(8, 0), s.floatArgument(9, 0), s.floatArgument(10, 0));
    rotateSegmentYXZ(root, s.floatArgument(5, 0), s.floatArgument(6, 0), s.floatArgument(7, 0));
    return 0;
}
