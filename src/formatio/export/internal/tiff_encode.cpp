/*
 * Turns a scene image into uncompressed TIFF bytes. encode_tiff converts the pixels to 8-bit RGBA,
 * opens a handle whose callbacks share one MemoryFile, sets the tags, then writes the strips and
 * the directory. The tags come before the first strip because libtiff derives the strip layout
 * from them. Bytes are returned only if the writes succeeded and the error handler recorded
 * nothing.
 */
#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "formatio/export/internal/image_encoders.h"
#include "formatio/export/internal/pixels.h"

// libtiff writes through client callbacks into a growable memory file; its
// error handler is per-open (TIFFOpenOptions) so concurrent exports do not
// share a message slot.

namespace tv::formatio::internal {
namespace {

// Must outlive the TIFF handle, which keeps its address as client data. `position` is the file
// offset of the next write.
struct MemoryFile {
    std::vector<std::uint8_t> bytes;
    toff_t position = 0;
    std::string error;
};

tmsize_t on_read(thandle_t, void*, tmsize_t) { return 0; }

// Grows the buffer only when the write ends past it, so a write after a backward seek patches
// bytes in place. With 8 bytes stored and position 8, writing 100 grows the buffer to 108.
tmsize_t on_write(thandle_t handle, void* data, tmsize_t size) {
    auto* file = static_cast<MemoryFile*>(handle);
    const std::size_t end = file->position + static_cast<std::size_t>(size);
    if (end > file->bytes.size()) file->bytes.resize(end);
    std::memcpy(file->bytes.data() + file->position, data, static_cast<std::size_t>(size));
    file->position = end;
    return size;
}

toff_t on_seek(thandle_t handle, toff_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(handle);
    if (whence == SEEK_SET) file->position = offset;
    if (whence == SEEK_CUR) file->position += offset;
    if (whence == SEEK_END) file->position = file->bytes.size() + offset;
    return file->position;
}

int on_close(thandle_t) { return 0; }
toff_t on_size(thandle_t handle) { return static_cast<MemoryFile*>(handle)->bytes.size(); }
// Returning 0 tells libtiff that no memory mapping is available.
int on_map(thandle_t, void**, toff_t*) { return 0; }
void on_unmap(thandle_t, void*, toff_t) {}

// Keeps the first message, which is usually nearest the cause; later ones do not replace it. Text
// past 511 characters is cut. Returning 1 marks the error as handled, so libtiff does not go on to
// its global handler.
int on_error(TIFF*, void* user, const char* module, const char* format, va_list args) {
    auto* file = static_cast<MemoryFile*>(user);
    char message[512];
    std::vsnprintf(message, sizeof message, format, args);
    if (file->error.empty()) file->error = std::string(module ? module : "TIFF") + ": " + message;
    return 1;
}

int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_tiff(const SceneImage& image) {
    const std::size_t row_bytes = std::size_t(image.width) * 4;
    if (image.pixels.size() < std::size_t(image.width) * image.height) {
        return std::unexpected(std::string("Input data slice is undersized for provided dimensions"));
    }
    const std::vector<std::uint8_t> rgba = to_bytes(image.pixels, 4);
    MemoryFile file;
    TIFFOpenOptions* options = TIFFOpenOptionsAlloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options, on_error, &file);
    TIFFOpenOptionsSetWarningHandlerExtR(options, on_warning, &file);
    TIFF* tiff = TIFFClientOpenExt("texture.tif", "wl", &file, on_read, on_write, on_seek, on_close, on_size, on_map,
                                   on_unmap, options);
    // The handlers were copied into the handle on opening, so the options can go before the null
    // check and are released on both paths.
    TIFFOpenOptionsFree(options);
    if (!tiff)
        return std::unexpected(file.error.empty() ? std::string("TIFF encoder could not be created") : file.error);
    // Rounds up, so a full strip holds at least 1,000,000 bytes. A width of 1024 gives 4096 bytes
    // per row and 245 rows per strip. Zero width takes 1 to avoid dividing by zero.
    const std::uint32_t rows_per_strip =
        row_bytes == 0 ? 1 : static_cast<std::uint32_t>((1'000'000 + row_bytes - 1) / row_bytes);
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, image.width);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, image.height);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tiff, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    // No Predictor tag: libtiff knows it only with the compressions that use
    // one, and its absence means no prediction.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, 4);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, rows_per_strip);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, 1.0f);
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, 1.0f);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_NONE);
    if (image.alpha) {
        // RGB uses three of the four samples; this tag says how the fourth relates to the colours.
        const std::uint16_t extra =
            *image.alpha == AlphaMode::Straight ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA;
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, 1, &extra);
    }
    if (image.color_space) {
        const std::string description = std::string("scene-ir.color-space=") + color_space_text(*image.color_space);
        TIFFSetField(tiff, TIFFTAG_IMAGEDESCRIPTION, description.c_str());
    }
    bool ok = true;
    for (std::uint32_t y = 0; ok && y < image.height; y += rows_per_strip) {
        // The last strip may be shorter: 1024 rows in strips of 245 leave 44 for strip 4.
        const std::uint32_t rows = std::min(rows_per_strip, image.height - y);
        ok = TIFFWriteEncodedStrip(tiff, y / rows_per_strip, const_cast<std::uint8_t*>(rgba.data() + y * row_bytes),
                                   static_cast<tmsize_t>(rows * row_bytes)) >= 0;
    }
    ok = ok && TIFFWriteDirectory(tiff) == 1;
    // Closing can still flush through the callbacks, so the error and the bytes are read only
    // afterwards. It also runs after a failed write, to release the handle.
    TIFFClose(tiff);
    if (!ok || !file.error.empty()) {
        return std::unexpected(file.error.empty() ? std::string("TIFF encoding failed") : file.error);
    }
    return std::move(file.bytes);
}

}  // namespace tv::formatio::internal
