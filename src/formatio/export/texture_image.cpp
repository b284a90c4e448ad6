/*
 * Encodes a scene image in the chosen format and can store the result in a file.
 * encode_texture_image picks the encoder and turns its plain text error into an ImageExportError;
 * write_texture_image calls it first and passes the finished bytes to replace_file.
 */
#include "formatio/export/texture_image.h"

#include "formatio/export/internal/file_replace.h"
#include "formatio/export/internal/image_encoders.h"
#include "formatio/export/internal/pixels.h"
#include "formatio/export/internal/png_encode.h"

namespace tv::formatio {
namespace {

SceneIoError image_error(std::string text) {
    return scene_error(SceneIoError::Kind::ImageExportError, std::move(text));
}

std::expected<std::vector<std::uint8_t>, std::string> encode_png_image(const SceneImage& image) {
    // Demands the exact count, so both missing and surplus pixels are refused: a 4 x 2 image needs
    // 8.
    if (image.pixels.size() != std::size_t(image.width) * image.height) {
        return std::unexpected(std::string("PNG image dimensions do not match its pixels"));
    }
    const std::vector<std::uint8_t> rgba = internal::to_bytes(image.pixels, 4);
    return internal::encode_png(rgba, image.width, image.height, {image.color_space, image.alpha});
}

}  // namespace

std::expected<std::vector<std::uint8_t>, SceneIoError> encode_texture_image(const SceneImage& image,
                                                                            TextureFormat format) {
    std::expected<std::vector<std::uint8_t>, std::string> bytes;
    switch (format) {
        case TextureFormat::Png: bytes = encode_png_image(image); break;
        case TextureFormat::Jpg:
            // The JPEG encoder reads width * height pixels.
            if (image.pixels.size() != std::size_t(image.width) * image.height) {
                bytes = std::unexpected(std::string("JPEG image dimensions do not match its pixels"));
            } else {
                bytes = internal::encode_jpeg(image);
            }
            break;
        // No size check is made at this point, since encode_tiff has its own. That one refuses too
        // few pixels but accepts surplus ones, unlike the PNG and JPEG paths.
        case TextureFormat::Tiff: bytes = internal::encode_tiff(image); break;
        case TextureFormat::Exr: bytes = internal::encode_exr(image); break;
    }
    // All encoders report failure as text, so this one place gives their errors the common kind.
    if (!bytes) return std::unexpected(image_error(std::move(bytes.error())));
    return std::move(*bytes);
}

std::expected<void, SceneIoError> write_texture_image(const SceneImage& image, const std::filesystem::path& destination,
                                                      TextureFormat format) {
    auto bytes = encode_texture_image(image, format);
    // Returning here keeps an encoding failure from touching the destination.
    if (!bytes) return std::unexpected(bytes.error());
    if (auto replaced = internal::replace_file(destination, *bytes); !replaced) {
        return std::unexpected(image_error(std::move(replaced.error())));
    }
    return {};
}

}  // namespace tv::formatio
