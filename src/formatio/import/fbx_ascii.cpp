// ASCII FBX: "Name: value, value, ... { children }" with ";" comments,
// quoted strings, bare words, and arrays written "*count { a: v, v, ... }".
// Nesting is bounded like the binary form; an array's announced count is
// only checked against the values really written.

#include <charconv>

#include <fmt/format.h>

#include "formatio/import/internal/fbx_tree.h"

namespace tv::formatio::fbx {
namespace {

// Turns ASCII FBX text into a tree of nodes by recursive descent over a single cursor. For each
// entry read_nodes takes the name, lets read_values fill the properties, and calls itself when a
// brace follows, so the nesting of the text becomes the nesting of the tree. The methods share the
// cursor and line counter, which move only forward, and one error slot. A failing step returns
// false, its callers pass that up, and read() then hands out the stored error instead of the tree.
bool is_word_start(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// Digits, '|', '-' and '.' may continue a word but not start one, which lets read_value tell the
// number -1 from a name by its first character.
bool is_word(char c) { return is_word_start(c) || (c >= '0' && c <= '9') || c == '|' || c == '-' || c == '.'; }

class AsciiReader {
public:
    explicit AsciiReader(std::string_view text) : text_(text) {}

    std::expected<Node, TreeError> read() {
        Node root;
        if (!read_nodes(root, 0)) return std::unexpected(error_);
        return root;
    }

private:
    bool fail(std::string what, Reason reason = Reason::Syntax) {
        // The first message wins, as it is the closest to the cause: for "*x" read_number reports
        // that '' is not a number, and the "bad array count" that follows is dropped.
        if (error_.text.empty()) error_ = {reason, fmt::format("{} at line {}", what, line_)};
        return false;
    }

    void skip_blank() {
        while (at_ < text_.size()) {
            const char c = text_[at_];
            if (c == ';') {
                while (at_ < text_.size() && text_[at_] != '\n') ++at_;
            } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
                // A comment is skipped up to its newline but not past it, so that newline is
                // counted here too.
                if (c == '\n') ++line_;
                ++at_;
            } else {
                break;
            }
        }
    }

    char peek() {
        skip_blank();
        return at_ < text_.size() ? text_[at_] : '\0';
    }

    std::string_view word() {
        const std::size_t start = at_;
        while (at_ < text_.size() && is_word(text_[at_])) ++at_;
        return text_.substr(start, at_ - start);
    }

    // Is the word at the cursor followed by ":"? (a key, not a value)
    bool at_key() {
        if (!is_word_start(peek())) return false;
        // Looks ahead with its own index: only blanks before the word are consumed, and word() can
        // still read it afterwards, as key or as value.
        std::size_t i = at_;
        while (i < text_.size() && is_word(text_[i])) ++i;
        while (i < text_.size() && (text_[i] == ' ' || text_[i] == '\t')) ++i;
        return i < text_.size() && text_[i] == ':';
    }

    bool read_nodes(Node& parent, std::size_t depth) {
        if (depth > kMaxNodeDepth)
            return fail(fmt::format("nodes nest deeper than {} levels", kMaxNodeDepth), Reason::TooDeep);
        for (;;) {
            const char c = peek();
            if (c == '\0') return depth == 0 || fail("the text ends inside a node");
            if (c == '}') {
                if (depth == 0) return fail("'}' without a node");
                ++at_;
                return true;
            }
            if (!at_key()) return fail(fmt::format("expected a node name, found '{}'", c));
            Node node;
            node.name = std::string(word());
            // at_key() accepts spaces or tabs before the colon, as in "Name : 1"; this call moves
            // over them so that the increment consumes the colon itself.
            peek();
            ++at_;  // ':'
            if (!read_values(node)) return false;
            if (peek() == '{') {
                ++at_;
                if (!read_nodes(node, depth + 1)) return false;
            }
            parent.children.push_back(std::move(node));
        }
    }

    bool read_values(Node& node) {
        const char first = peek();
        // A node may have no values. The next key must be recognised here, or in "A:" followed by
        // "B: 1" the name B would be read as a bare-word value of A.
        if (first == '{' || first == '}' || first == '\0' || at_key()) return true;
        for (;;) {
            if (!read_value(node)) return false;
            if (peek() != ',') return true;
            ++at_;
        }
    }

    bool read_number(Property& property) {
        const std::size_t start = at_;
        while (at_ < text_.size() && (std::string_view("0123456789+-.eE").find(text_[at_]) != std::string_view::npos))
            ++at_;
        const std::string_view token = text_.substr(start, at_ - start);
        // std::from_chars takes a leading '-' but not a leading '+'.
        std::string_view digits = token.starts_with('+') ? token.substr(1) : token;
        std::int64_t integer = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), integer);
        // Only a token consumed whole is an integer: "12" becomes 'L' with both fields set, while
        // "1.5" stops at the point and is parsed again as a 'D'. An integer too large for 64 bits
        // also ends up as a 'D'.
        if (error == std::errc() && end == digits.data() + digits.size()) {
            property.type = 'L';
            property.integer = integer;
            property.number = static_cast<double>(integer);
            return true;
        }
        double number = 0.0;
        auto [real_end, real_error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
        if (real_error != std::errc() || real_end != digits.data() + digits.size() || digits.empty())
            return fail(fmt::format("'{}' is not a number", token));
        property.type = 'D';
        property.number = number;
        return true;
    }

    bool read_value(Node& node) {
        Property property;
        const char c = peek();
        if (c == '"') {
            const std::size_t close = text_.find('"', at_ + 1);
            if (close == std::string_view::npos) return fail("a string is not closed");
            property.type = 'S';
            // There are no escapes: the string runs to the next quote and is copied as written.
            property.text = std::string(text_.substr(at_ + 1, close - at_ - 1));
            // skip_blank never sees newlines inside a string, so they are added here to keep later
            // error lines right.
            for (char s : property.text) line_ += s == '\n';
            at_ = close + 1;
        } else if (c == '*') {
            ++at_;
            Property count;
            // Refusing a negative count here is what lets read_array cast it to unsigned for its
            // comparison.
            if (!read_number(count) || count.type != 'L' || count.integer < 0) return fail("bad array count");
            if (!read_array(property, count.integer)) return false;
        } else if (is_word_start(c)) {
            property.type = 'S';
            property.text = std::string(word());
        } else if (c == '-' || c == '+' || c == '.' || (c >= '0' && c <= '9')) {
            if (!read_number(property)) return false;
        } else {
            return fail(fmt::format("unexpected '{}'", c));
        }
        node.properties.push_back(std::move(property));
        return true;
    }

    bool read_array(Property& property, std::int64_t announced) {
        if (peek() != '{') return fail("an array count without '{'");
        ++at_;
        if (!at_key()) return fail("an array without 'a:'");
        word();
        peek();
        ++at_;
        // Elements are held as doubles even when written as integers; read_number fills `number`
        // in both cases. "*3 { a: 1,2.5,3 }" gives the reals 1, 2.5 and 3.
        property.type = 'd';
        if (peek() != '}') {
            for (;;) {
                Property element;
                // Lets a comma stand before the closing brace, which read_values does not allow
                // for plain values.
                if (peek() == '}') break;
                if (!read_number(element)) return false;
                property.reals.push_back(element.number);
                if (peek() != ',') break;
                ++at_;
            }
        }
        if (peek() != '}') return fail("an array is not closed");
        ++at_;
        if (static_cast<std::uint64_t>(announced) != property.reals.size())
            return fail(fmt::format("an array announces {} values and holds {}", announced, property.reals.size()),
                        Reason::ArraySize);
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t line_ = 1;
    TreeError error_;
};

}  // namespace

std::expected<Node, TreeError> parse_ascii(std::string_view text) { return AsciiReader(text).read(); }

}  // namespace tv::formatio::fbx
