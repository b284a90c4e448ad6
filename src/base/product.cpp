/*
 * Holds the program's one identity record and turns display names into slugs. The record sits in a
 * write-once cell that set_product fills and product reads, so set_product must run before product
 * or product_slug. make_slug itself needs no record: it decodes UTF-8 one code point at a time,
 * asks is_alphanumeric whether to keep it, and lets append_lower write the kept ones.
 */
#include "base/product.h"

#include <algorithm>

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf8.h>

#include "base/once_cell.h"

namespace tv::base {
namespace {

// A function-local static is built on first use, so the cell exists even when another file's
// static initialiser asks for it.
OnceCell<Product>& product_cell() {
    static OnceCell<Product> cell;
    return cell;
}

bool is_alphanumeric(UChar32 c) {
    if (c < 128) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // The first letter beyond ASCII is U+00AA (170), so 128 to 169 need no ICU lookup.
    if (c < 170) return false;
    if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
    const int8_t type = u_charType(c);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// The full lower-case mapping of one character (one to three characters),
// taken without context, appended as UTF-8. `c` is a valid code point.
void append_lower(UChar32 c, std::string& out) {
    UChar source[2];
    int32_t source_length = 0;
    // A code point above U+FFFF takes two UTF-16 units, hence the array of two.
    U16_APPEND_UNSAFE(source, source_length, c);
    UChar lowered[8];
    UErrorCode status = U_ZERO_ERROR;
    int32_t lowered_length = u_strToLower(lowered, 8, source, source_length, "", &status);
    if (U_FAILURE(status)) {
        // If ICU fails, the character goes into the slug unchanged instead of being lost.
        std::copy_n(source, source_length, lowered);
        lowered_length = source_length;
    }
    for (int32_t i = 0; i < lowered_length;) {
        UChar32 code_point;
        U16_NEXT_UNSAFE(lowered, i, code_point);
        char bytes[4];
        int32_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, code_point);
        out.append(bytes, static_cast<size_t>(length));
    }
}

}  // namespace

Product tavrilo_product() {
    return Product{
        .codename = "velkaro",
        .name = "tavrilo",
        .display_name = "Tavrilo Pro",
        .version_major = 3,
        .version_minor = 0,
        .version_patch = 5,
        .build_date = TV_BUILD_DATE,
        .document_extension = "tv3",
    };
}

void set_product(const Product& product) { product_cell().set(product, "Product already initialized"); }

const Product& product() { return product_cell().get("Product not initialized"); }

std::string make_slug(std::string_view display_name) {
    std::string slug;
    bool last_was_separator = false;
    const auto* bytes = reinterpret_cast<const uint8_t*>(display_name.data());
    const auto length = static_cast<int32_t>(display_name.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c;
        // Ill-formed UTF-8 gives a negative c, which counts as a separator.
        U8_NEXT(bytes, i, length, c);
        if (c >= 0 && is_alphanumeric(c)) {
            append_lower(c, slug);
            last_was_separator = false;
        } else if (!slug.empty() && !last_was_separator) {
            // "A &B" gives "a", then one '-' for the space, nothing for '&', then "b": "a-b".
            slug.push_back('-');
            last_was_separator = true;
        }
    }
    while (!slug.empty() && slug.back() == '-') slug.pop_back();
    return slug.empty() ? std::string("app") : slug;
}

std::string product_slug() { return make_slug(product().display_name); }

}  // namespace tv::base
