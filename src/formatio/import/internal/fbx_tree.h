#pragma once

// The node tree of an FBX file, binary or ASCII: named nodes with typed
// property values and child nodes. The readers bound nesting depth, array
// sizes and decompressed bytes, so the tree holds only what the file
// really contains.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formatio/import/read_reason.h"

namespace tv::formatio::fbx {

// Nesting deeper than this is refused; real files use about six levels.
constexpr std::size_t kMaxNodeDepth = 64;

// One value. Binary type codes: Y C I L (integers), F D (floats), S R (text
// and raw bytes), i l b (integer arrays), f d (float arrays). ASCII values
// come as L (integers), D (other numbers), S (strings and bare words) and d
// (arrays, which keep exact integers up to 2^53).
struct Property {
    char type = 0;
    std::int64_t integer = 0;
    double number = 0.0;
    std::string text;
    std::vector<double> reals;           // f, d
    std::vector<std::int64_t> integers;  // i, l, b

    bool is_text() const { return type == 'S' || type == 'R'; }
    bool is_scalar_number() const;
    double as_number() const;  // 0 for non-numbers
    bool is_array() const { return type == 'f' || type == 'd' || type == 'i' || type == 'l' || type == 'b'; }
    std::size_t array_size() const { return type == 'f' || type == 'd' ? reals.size() : integers.size(); }
    double real_at(std::size_t i) const;
    // Fails for a non-integral float element.
    bool integer_at(std::size_t i, std::int64_t& out) const;
};

struct Node {
    std::string name;
    std::vector<Property> properties;
    std::vector<Node> children;

    const Node* child(std::string_view child_name) const;
};

// Why a node tree could not be read, and where ("... at byte 120", "... at
// line 7").
struct TreeError {
    Reason reason = Reason::Syntax;
    std::string text;
};

// The file's top-level nodes as children of an unnamed root, or a reason.
// Binary files start with "Kaydara FBX Binary  \0"; anything else is read
// as ASCII.
std::expected<Node, TreeError> parse_tree(std::span<const std::uint8_t> bytes);

std::expected<Node, TreeError> parse_binary(std::span<const std::uint8_t> bytes);
std::expected<Node, TreeError> parse_ascii(std::string_view text);

}  // namespace tv::formatio::fbx
