// jpeglib.h uses size_t and FILE without declaring them.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include <csetjmp>
#include <cstdlib>
#include <string_view>

#include "formatio/export/internal/image_encoders.h"
#include "formatio/export/internal/pixels.h"

// libjpeg reports errors through error_exit, which must not return: it
// longjmps back here. Objects with destructors are made before setjmp.

namespace tv::formatio::internal {
namespace {

// The library's error struct extended with a jump target and a text buffer. `base` must stay the
// first member: libjpeg hands back a pointer to it, and on_error casts that to the whole struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

void on_error(j_common_ptr cinfo) {
    auto* errors = reinterpret_cast<ErrorManager*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    // The text is formatted before the jump, while cinfo still holds the error code and its
    // parameters; the setjmp branch then reads it from `message`.
    std::longjmp(errors->jump, 1);
}

// The 2-byte start-of-image marker, the comment segment, the rest.
std::vector<std::uint8_t> with_comment(const std::vector<std::uint8_t>& jpeg, std::string_view text) {
    std::vector<std::uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    // A segment's length counts its own two bytes but not the marker, and is stored high byte
    // first: "scene-ir.color-space=linear" has 27 characters, so 29, written as 00 1D.
    const std::size_t length = text.size() + 2;
    out.insert(out.end(), {0xFF, 0xFE, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)});
    out.insert(out.end(), text.begin(), text.end());
    out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
    return out;
}

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_jpeg(const SceneImage& image) {
    if (image.width < 1 || image.width > 65535 || image.height < 1 || image.height > 65535) {
        return std::unexpected("JPEG image dimensions must lie in 1 to 65535, not " + std::to_string(image.width) +
                               " x " + std::to_string(image.height));
    }
    // Converted before setjmp, so that a jump out of libjpeg never skips this vector's
    // construction or destructor.
    const std::vector<std::uint8_t> rgb = to_bytes(image.pixels, 3);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct cinfo{};
    ErrorManager errors{};
    // The error manager is attached before jpeg_create_compress, which can already report errors.
    // jpeg_std_error fills in every handler, so error_exit is replaced after it.
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = on_error;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return std::unexpected(std::string(errors.message));
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer libjpeg allocates the output itself and may move it as it grows; the
    // caller frees it with std::free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // Defaults depend on in_color_space, so that is set first; quality and sampling come after, or
    // the defaults would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    // The defaults halve the chroma resolution; factors of 1 for all three components keep it
    // full.
    for (int c = 0; c < 3; ++c) {
        cinfo.comp_info[c].h_samp_factor = 1;
        cinfo.comp_info[c].v_samp_factor = 1;
    }
    jpeg_start_compress(&cinfo, TRUE);
    // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb.data() + std::size_t(cinfo.next_scanline) * image.width * 3);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    // Buffer and size are final only after jpeg_finish_compress has flushed the output.
    std::vector<std::uint8_t> out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    if (image.color_space) {
        return with_comment(out, std::string("scene-ir.color-space=") + color_space_text(*image.color_space));
    }
    return out;
}

}  // namespace tv::formatio::internal
