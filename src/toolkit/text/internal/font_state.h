#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>

#include <mutex>

#include "toolkit/text/font.h"

namespace tv::toolkit::text {

struct FontState {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    hb_font_t* hb_font = nullptr;
    // FreeType faces are not safe to share between threads.
    mutable std::mutex mutex;
};

namespace internal {
std::string_view ui_font_bytes();
std::string_view icon_font_bytes();
}  // namespace internal

}  // namespace tv::toolkit::text
