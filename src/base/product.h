#pragma once

// The program's identity: written once at start-up, read from anywhere
// afterwards.

#include <cstdint>
#include <string>
#include <string_view>

namespace tv::base {

struct Product {
    std::string_view codename;
    std::string_view name;
    std::string_view display_name;  // also the window title
    std::uint64_t version_major;
    std::uint64_t version_minor;
    std::uint64_t version_patch;
    std::string_view build_date;  // YYYY-MM-DD
    std::string_view document_extension;
};

// The identity of this build.
Product tavrilo_product();

// Sets the process-wide record; a second call stops the program with
// "Product already initialized".
void set_product(const Product& product);

// The process-wide record; reading it before set_product stops the program
// with "Product not initialized".
const Product& product();

// A folder-safe name made from `display_name`: letters and digits in their
// lower-case form, every other run of characters one '-', no '-' at either
// end, "app" when nothing is left. "Tavrilo Pro" gives "tavrilo-pro".
std::string make_slug(std::string_view display_name);

// make_slug of the process-wide product's display name.
std::string product_slug();

}  // namespace tv::base
