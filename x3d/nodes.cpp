/*
 * Turns one sequence of open, field and close calls into either ClassicVRML braces or XML tags, as
 * xml_ selects. In XML, open() leaves the start tag unfinished so that field() can add attributes
 * to it; the first child, reused node or node list ends it through startContent(). The stack of
 * type names supplies the end tags, so calls to open() and close() must pair up, with reserve()
 * called beforehand for the deepest nesting.
 */
#include "x3d/nodes.h"

#include "output/output.h"
#include "scene/pool.h"

bool NodeWriter::reserve(std::size_t depth) noexcept {
    return tryGrow(depth > open_.capacity(), [&] { open_.reserve(depth); });
}

void NodeWriter::put(std::string_view text) { out_.put(text); }

void NodeWriter::startContent() {
    if (xml_ && tagOpen_) {
        out_.put(">\n");
        tagOpen_ = false;
    }
}

// The stack keeps a view of type, not a copy, so its characters must outlive the matching close().
// def is written unescaped.
void NodeWriter::open(std::string_view field, std::string_view type, std::string_view def) {
    startContent();
    if (xml_) {
        out_.put('<');
        out_.put(type);
        if (!def.empty()) {
            out_.put(" DEF='");
            out_.put(def);
            out_.put('\'');
        }
        tagOpen_ = true;
    } else {
        if (!field.empty()) {
            out_.put(field);
            out_.put(' ');
        }
        if (!def.empty()) {
            out_.put("DEF ");
            out_.put(def);
            out_.put(' ');
        }
        out_.put(type);
        out_.put(" {\n");
    }
    // Within the room reserved: the writer reserves the depth it opens.
    (void)tryAppend(open_, type);
}

// Nothing is pushed on the stack, so no close() follows.
void NodeWriter::use(std::string_view field, std::string_view type, std::string_view name) {
    startContent();
    if (xml_) {
        out_.put('<');
        out_.put(type);
        out_.put(" USE='");
        out_.put(name);
        out_.put("'/>\n");
    } else {
        out_.put('\t');
        out_.put(field);
        out_.put(" USE ");
        out_.put(name);
        out_.put('\n');
    }
}

void NodeWriter::close() {
    const std::string_view type = open_.empty() ? std::string_view{} : open_.back();
    if (!open_.empty()) open_.pop_back();
    if (!xml_) {
        out_.put("}\n");
    } else if (tagOpen_) {
        out_.put("/>\n");
        // The parent's start tag was ended when this node opened, so with the flag cleared the
        // parent closes with a full end tag.
        tagOpen_ = false;
    } else {
        out_.put("</");
        out_.put(type);
        out_.put(">\n");
    }
}

// In XML this must precede any child: the attribute is written without checking that the start tag
// is still open.
void NodeWriter::field(std::string_view name) {
    if (xml_) {
        out_.put(' ');
        out_.put(name);
        out_.put("='");
    } else {
        out_.put('\t');
        out_.put(name);
        out_.put(' ');
    }
}

void NodeWriter::endField() { out_.put(xml_ ? "'" : "\n"); }

void NodeWriter::openList() {
    if (!xml_) out_.put("[ ");
}

void NodeWriter::closeList() {
    if (!xml_) out_.put("]");
}

void NodeWriter::openNodes(std::string_view field) {
    // Even an empty list ends the start tag, so the node then closes as </Type>, not />.
    startContent();
    if (!xml_) {
        out_.put('\t');
        out_.put(field);
        out_.put(" [\n");
    }
}

void NodeWriter::closeNodes() {
    if (!xml_) out_.put("\t]\n");
}

// For the text a"b, the classic encoding and quoted XML both give "a\"b", while unquoted XML gives
// a"b unchanged.
void NodeWriter::putString(std::string_view text, bool quoted) {
    if (!xml_ || quoted) out_.put('"');
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            out_.put('?');
        } else if (c == '"' || c == '\\') {
            // Inside the XML attribute's single quotes a '"' needs no entity.
            if (!xml_ || quoted) out_.put('\\');
            out_.put(c);
        } else if (xml_ && c == '&') {
            out_.put("&amp;");
        } else if (xml_ && c == '<') {
            out_.put("&lt;");
        } else if (xml_ && c == '>') {
            out_.put("&gt;");
        } else if (xml_ && c == '\'') {
            out_.put("&apos;");
        } else {
            out_.put(c);
        }
    }
    if (!xml_ || quoted) out_.put('"');
}
