/*
 * Encodes 8-bit RGBA bytes as a PNG in memory. Libpng calls back into a sink that collects output
 * bytes and keeps the error text; an error jumps to the one cleanup branch, which turns that text
 * into the result. Header, colour and text chunks are set on the info struct before it is written,
 * then the rows, then the end.
 */
#include "formatio/export/internal/png_encode.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>

#include "base/assert.h"

// libpng reports errors by longjmp. Everything with a destructor is created
// before setjmp, so the jump skips no destructor that matters.

namespace tv::formatio::internal {
namespace {

// Reached by libpng as a plain pointer, both for writing and for errors, so it has to outlive the
// png struct.
struct Sink {
    std::vector<std::uint8_t>* out;
    std::string error;
};

void on_write(png_structp png, png_bytep data, png_size_t size) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->out->insert(sink->out->end(), data, data + size);
}

void on_flush(png_structp) {}

// Must not return to libpng. The message is copied into the sink first, because the jump carries
// only an integer.
void on_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    sink->error = message ? message : "PNG encoding failed";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_png(std::span<const std::uint8_t> rgba,
                                                                 std::uint32_t width, std::uint32_t height,
                                                                 const PngMetadata& metadata) {
    TV_ASSERT(rgba.size() == std::size_t(width) * height * 4);
    std::vector<std::uint8_t> out;
    Sink sink{&out, {}};
    // Row pointers into the caller's bytes, top row first; no pixels are copied.
    std::vector<png_const_bytep> rows(height);
    for (std::uint32_t y = 0; y < height; ++y) rows[y] = rgba.data() + std::size_t(y) * width * 4;
    char alpha_key[] = "scene-ir.alpha";
    // The longer text, "premultiplied", takes 13 characters and a terminator, 14 of the 16 bytes.
    char alpha_text[16] = {};
    if (metadata.alpha) {
        const char* text = *metadata.alpha == AlphaMode::Straight ? "straight" : "premultiplied";
        std::snprintf(alpha_text, sizeof alpha_text, "%s", text);
    }

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (!png) return std::unexpected(std::string("PNG encoder could not be created"));
    png_infop info = png_create_info_struct(png);
    // A failed info allocation enters the branch without setjmp having run; the sink may then hold
    // no message, hence the fallback text.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return std::unexpected(sink.error.empty() ? std::string("PNG encoding failed") : sink.error);
    }
    png_set_write_fn(png, &sink, on_write, on_flush);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // An unset colour space equals neither value, so neither chunk is written.
    if (metadata.color_space == ColorSpace::Linear) png_set_gAMA_fixed(png, info, PNG_FP_1);
    if (metadata.color_space == ColorSpace::Srgb) png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_text text{};
    if (metadata.alpha) {
        text.compression = PNG_TEXT_COMPRESSION_NONE;
        text.key = alpha_key;
        text.text = alpha_text;
        png_set_text(png, info, &text, 1);
    }
    png_write_info(png, info);
    png_write_image(png, const_cast<png_bytepp>(rows.data()));
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace tv::formatio::internal
