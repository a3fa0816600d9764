#pragma once
// The syntax of nodes and fields in the two encodings of one node structure:
// the ClassicVRML encoding (VRML97 and X3D's .x3dv: `DEF name Type { field
// value }`) and the XML encoding (X3D's .x3d: `<Type DEF='name' field='value'>`).
// A node's simple fields come first, then the fields that hold nodes, so that
// the XML encoding can put the simple ones in the start tag.
//
// Nothing is indented by its depth: a chain of a million nested segments
// costs a million lines, not a million tabs each.
#include <cstddef>
#include <string_view>
#include <vector>

struct Output;

class NodeWriter {
  public:
    NodeWriter(Output& out, bool xml) : out_(out), xml_(xml) {}
    [[nodiscard]] bool xml() const { return xml_; }
    [[nodiscard]] Output& out() { return out_; }
    // Room for this many nodes open at once, so that opening them needs no
    // storage; false when storage runs out.
    [[nodiscard]] bool reserve(std::size_t depth) noexcept;

    // Opens a node of type, held by the node field `field` of the node
    // around it (none inside a list of nodes, or at the top), DEF def when
    // def is not empty.
    void open(std::string_view field, std::string_view type, std::string_view def = {});
    // A node used again: `field USE name` / `<Type USE='name'/>`.
    void use(std::string_view field, std::string_view type, std::string_view name);
    // Closes the innermost node.
    void close();
    // Starts a simple field of the node just opened; its value follows
    // through out(), and endField() ends it.
    void field(std::string_view name);
    void endField();
    // A field of a single value, given as text.
    void field(std::string_view name, std::string_view value) {
        field(name);
        put(value);
        endField();
    }
    // A boolean value: TRUE and FALSE in the classic encoding, true and
    // false in XML.
    [[nodiscard]] std::string_view boolean(bool value) const {
        if (xml_) return value ? "true" : "false";
        return value ? "TRUE" : "FALSE";
    }
    // The brackets of a list value: `[ ... ]` in the classic encoding,
    // nothing in XML, whose attribute quotes hold the list.
    void openList();
    void closeList();
    // The list of nodes of the field `field` (children, level).
    void openNodes(std::string_view field);
    void closeNodes();
    // A string value: `"text"` in the classic encoding, with `"` and `\`
    // escaped; the text in XML, with the XML characters escaped. `quoted`
    // writes the XML form of one string of a list (MFString), in quotes.
    // Control characters and DEL are written as '?'. The text is UTF-8.
    void putString(std::string_view text, bool quoted = false);

  private:
    void put(std::string_view text);
    // XML: ends the start tag of the innermost node before its first child.
    void startContent();

    Output& out_;
    bool xml_;
    // The types of the open nodes, innermost last: the XML end tags.
    std::vector<std::string_view> open_;
    bool tagOpen_ = false; // XML: the innermost start tag is not ended yet
};
