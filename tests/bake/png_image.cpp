#include "bake/png_image.h"

#include <png.h>


namespace tv::bake::test {


bool write_png(const std::filesystem::path& path, const Image& image) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = image.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    return png_image_write_to_file(&png, path.c_str(), 0, image.data.data(), 0, nullptr) != 0;
}

std::optional<Image> read_png(const std::filesystem::path& path) {
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_file(&png, path.c_str()) == 0) return std::nullopt;
    Image image;
    image.channels = (png.format & PNG_FORMAT_FLAG_COLOR) != 0 ? 4 : 1;
    png.format = image.channels == 1 ? PNG_FORMAT_GRAY : PNG_FORMAT_RGBA;
    image.width = png.width;
    image.height = png.height;
    image.data.resize(PNG_IMAGE_SIZE(png));
    if (png_image_finish_read(&png, nullptr, image.data.data(), 0, nullptr) == 0) return std::nullopt;
    return image;
}

}  // namespace tv::bake::test
