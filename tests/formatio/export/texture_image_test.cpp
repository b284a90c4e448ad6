/*
 * Encodes small float images as PNG, JPEG, TIFF and EXR and decodes them again with each format's
 * own library, so the encoder is not judged by its own code. The tests cover how floats become
 * bytes, which metadata is written when the colour space or alpha mode is known, size limits, and
 * replacing files on disk. Most of them go through encode, which records a failure and carries on
 * with empty bytes. The file test calls write_texture_image and looks at the folder afterwards.
 */
#include "formatio/export/texture_image.h"

// jpeglib.h uses size_t and FILE without declaring them.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfInputFile.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTileDescriptionAttribute.h>

#include <unistd.h>
#include <cmath>
#include <cstring>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "support/temp_folder.h"

namespace tv::formatio {
namespace {

using Bytes = std::vector<std::uint8_t>;

const float kNan = std::numeric_limits<float>::quiet_NaN();

// One row: 0.5 -> 128, 1.7 -> 255, -0.2 -> 0, NaN -> 0, alpha 0.5 -> 128.
SceneImage sample_image(std::optional<ColorSpace> space = {}, std::optional<AlphaMode> alpha = {}) {
    SceneImage image;
    image.width = 2;
    image.height = 1;
    image.pixels = {{0.5f, 1.7f, -0.2f, 0.5f}, {kNan, 0, 1, 1}};
    image.color_space = space;
    image.alpha = alpha;
    return image;
}

Bytes encode(const SceneImage& image, TextureFormat format) {
    auto bytes = encode_texture_image(image, format);
    EXPECT_TRUE(bytes) << (bytes ? "" : bytes.error().text);
    return bytes ? *bytes : Bytes{};
}

// Finds text inside binary data. The view carries its own length, so the text may contain a zero
// byte, as the PNG alpha check needs.
bool contains(const Bytes& bytes, std::string_view text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// The order matters: version goes in before the header is read, and format after it, because
// reading the header sets format to that of the file. PNG_IMAGE_SIZE then depends on the chosen
// format, here four bytes per pixel.
Bytes decode_png(const Bytes& bytes) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    EXPECT_TRUE(png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()));
    image.format = PNG_FORMAT_RGBA;
    Bytes out(PNG_IMAGE_SIZE(image));
    EXPECT_TRUE(png_image_finish_read(&image, nullptr, out.data(), 0, nullptr));
    return out;
}

// The TIFF is read from a file: libtiff's reader wants one.
struct TiffFile {
    TiffFile(const test_support::TempFolder& folder, const Bytes& bytes) {
        test_support::write_file(folder / "t.tif", bytes);
        tiff = TIFFOpen((folder / "t.tif").c_str(), "r");
        // A constructor cannot use ASSERT, which returns from the function, so each test checks
        // the handle again before using it.
        EXPECT_NE(tiff, nullptr);
    }
    // In the tests the folder is declared before this object, so the handle is closed before the
    // folder object is destroyed.
    ~TiffFile() {
        if (tiff) TIFFClose(tiff);
    }
    TIFF* tiff = nullptr;
};

// Lets OpenEXR read from a byte vector through the three stream calls it needs: read moves the
// position on, tellg reports it and seekg sets it so the library can jump to a tile.
class ExrMemory : public Imf::IStream {
public:
    explicit ExrMemory(const Bytes& bytes) : Imf::IStream("memory"), bytes_(bytes) {}
    bool read(char c[], int n) override {
        std::memcpy(c, bytes_.data() + at_, static_cast<std::size_t>(n));
        at_ += static_cast<std::size_t>(n);
        // False means that the end has been reached, not that this read failed.
        return at_ < bytes_.size();
    }
    std::uint64_t tellg() override { return at_; }
    void seekg(std::uint64_t pos) override { at_ = pos; }

private:
    // A reference, not a copy: the vector must outlive the stream and the InputFile that reads
    // from it.
    const Bytes& bytes_;
    std::size_t at_ = 0;
};

TEST(TextureImage, EightBitFormatsClampAndRound) {
    // 0.5 * 255 is 127.5 and rounds up to 128. Alpha follows the same rule as the colours.
    EXPECT_EQ(decode_png(encode(sample_image(), TextureFormat::Png)), (Bytes{128, 255, 0, 128, 0, 0, 255, 255}));

    test_support::TempFolder folder;
    TiffFile tiff(folder, encode(sample_image(), TextureFormat::Tiff));
    ASSERT_NE(tiff.tiff, nullptr);
    Bytes strip(8);
    // The call returns the number of bytes decoded. Two pixels of four samples make 8, so strip 0
    // holds the whole image.
    ASSERT_EQ(TIFFReadEncodedStrip(tiff.tiff, 0, strip.data(), 8), 8);
    EXPECT_EQ(strip, (Bytes{128, 255, 0, 128, 0, 0, 255, 255}));
    // TIFFGetField takes untyped arguments and writes 16 bits for these tags, so the variables
    // must have exactly that width.
    std::uint16_t samples = 0, bits = 0, compression = 0;
    TIFFGetField(tiff.tiff, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetField(tiff.tiff, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetField(tiff.tiff, TIFFTAG_COMPRESSION, &compression);
    EXPECT_EQ(samples, 4);
    EXPECT_EQ(bits, 8);
    EXPECT_EQ(compression, COMPRESSION_NONE);
}

// JPEG is lossy: the decoded colours are near the 8-bit values, and the
// file has three components at 1x1 sampling (alpha dropped).
TEST(TextureImage, JpegIsThreeFullResolutionComponents) {
    SceneImage image;
    image.width = 16;
    image.height = 16;
    // One flat colour over 16 x 16 pixels keeps the compression loss small enough for the
    // tolerance of 3 below.
    image.pixels.assign(256, {0.5f, 1.7f, -0.2f, 0.25f});
    const Bytes bytes = encode(image, TextureFormat::Jpg);
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_decompress, which already reports
    // through it.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    // The library reads straight from this memory, so bytes must stay alive until decoding ends.
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    EXPECT_EQ(cinfo.num_components, 3);
    // Equal factors for all three components mean that the colour channels are stored at full
    // resolution.
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(cinfo.comp_info[c].h_samp_factor, 1);
        EXPECT_EQ(cinfo.comp_info[c].v_samp_factor, 1);
    }
    jpeg_start_decompress(&cinfo);
    Bytes row(16 * 3);
    JSAMPROW rows[1] = {row.data()};
    jpeg_read_scanlines(&cinfo, rows, 1);
    EXPECT_NEAR(row[0], 128, 3);
    EXPECT_NEAR(row[1], 255, 3);
    EXPECT_NEAR(row[2], 0, 3);
    // Abort rather than finish: only one of 16 rows was read, and jpeg_finish_decompress treats
    // unread rows as an error.
    jpeg_abort_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
}

TEST(TextureImage, ExrKeepsFloatsUnchangedInRleTiles) {
    const Bytes bytes = encode(sample_image(ColorSpace::Linear, AlphaMode::Premultiplied), TextureFormat::Exr);
    ExrMemory stream(bytes);
    Imf::InputFile file(stream);
    const Imf::Header& header = file.header();
    EXPECT_EQ(header.compression(), Imf::RLE_COMPRESSION);
    ASSERT_TRUE(header.hasTileDescription());
    EXPECT_EQ(header.tileDescription().xSize, 64u);
    // typedAttribute throws if the attribute is missing or has another type, so this checks
    // presence as well as value.
    EXPECT_EQ(header.typedAttribute<Imf::StringAttribute>("scene-ir.color-space").value(), "linear");
    EXPECT_EQ(header.typedAttribute<Imf::StringAttribute>("scene-ir.alpha").value(), "premultiplied");
    std::vector<std::array<float, 4>> pixels(2);
    Imf::FrameBuffer frame;
    const char* names[4] = {"R", "G", "B", "A"};
    for (int c = 0; c < 4; ++c) {
        // Channels are interleaved: each starts 4 bytes after the previous one, the next pixel is
        // 16 bytes on, and a row of two pixels takes 32.
        frame.insert(names[c], Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(pixels.data()) + c * 4, 16, 32));
    }
    file.setFrameBuffer(frame);
    // Both ends are included, so 0 to 0 reads the single row.
    file.readPixels(0, 0);
    // 1.7 and -0.2 come back exactly, without the clamping of the 8-bit formats.
    EXPECT_EQ(pixels[0], (std::array<float, 4>{0.5f, 1.7f, -0.2f, 0.5f}));
    // NaN is not equal to itself, so this pixel cannot be compared as a whole array.
    EXPECT_TRUE(std::isnan(pixels[1][0]));
    EXPECT_EQ(pixels[1][3], 1.0f);
}

TEST(TextureImage, MetadataOnlyWhenKnown) {
    struct Row {
        const char* name;
        std::optional<ColorSpace> space;
        std::optional<AlphaMode> alpha;
        bool gama, srgb;
        const char* alpha_text;  // PNG tEXt and TIFF ExtraSamples
        const char* description;
    };
    // Linear is marked by a gAMA chunk and sRGB by an sRGB chunk, never both. The description text
    // used in JPEG and TIFF carries the colour space only, not the alpha mode.
    const Row rows[] = {
        {"nothing known", {}, {}, false, false, nullptr, nullptr},
        {"linear straight", ColorSpace::Linear, AlphaMode::Straight, true, false, "straight",
         "scene-ir.color-space=linear"},
        {"srgb premultiplied", ColorSpace::Srgb, AlphaMode::Premultiplied, false, true, "premultiplied",
         "scene-ir.color-space=srgb"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const SceneImage image = sample_image(row.space, row.alpha);
        const Bytes png = encode(image, TextureFormat::Png);
        EXPECT_EQ(contains(png, "gAMA"), row.gama);
        EXPECT_EQ(contains(png, "sRGB"), row.srgb);
        // In a PNG the chunk type stands directly before its data, and tEXt data begins with the
        // keyword, so the two can be searched for as one string.
        EXPECT_EQ(contains(png, "tEXtscene-ir.alpha"), row.alpha_text != nullptr);
        if (row.alpha_text) {
            // A zero byte separates keyword and value. It is added as a char because a string
            // literal would be cut off there.
            EXPECT_TRUE(contains(png, std::string("scene-ir.alpha") + '\0' + row.alpha_text));
        }

        const Bytes jpeg = encode(image, TextureFormat::Jpg);
        if (row.description) {
            const std::size_t length = std::strlen(row.description);
            // Must stop on a shorter file, since the iterators below would run past its end.
            ASSERT_GT(jpeg.size(), 6 + length);
            // FF D8 starts the file and FF FE opens a comment, followed by a two-byte length that
            // includes itself. The linear text has 27 characters, so the length byte is 29.
            EXPECT_EQ(Bytes(jpeg.begin(), jpeg.begin() + 6),
                      (Bytes{0xFF, 0xD8, 0xFF, 0xFE, 0x00, static_cast<std::uint8_t>(length + 2)}));
            EXPECT_EQ(std::string(jpeg.begin() + 6, jpeg.begin() + 6 + length), row.description);
        } else {
            EXPECT_FALSE(contains(jpeg, "scene-ir"));
        }

        test_support::TempFolder folder;
        TiffFile tiff(folder, encode(image, TextureFormat::Tiff));
        ASSERT_NE(tiff.tiff, nullptr);
        std::uint16_t extra_count = 0;
        // Points into memory owned by libtiff, valid only while the file is open and not to be
        // freed here.
        std::uint16_t* extra = nullptr;
        const bool has_extra =
            TIFFGetField(tiff.tiff, TIFFTAG_EXTRASAMPLES, &extra_count, &extra) == 1 && extra_count > 0;
        // The TIFF has four samples even when the alpha mode is unknown; only the tag that says
        // what the fourth one means is left out.
        EXPECT_EQ(has_extra, row.alpha_text != nullptr);
        if (has_extra) {
            // Unassociated alpha is the TIFF term for straight, associated for premultiplied.
            EXPECT_EQ(extra[0], row.alpha == AlphaMode::Straight ? EXTRASAMPLE_UNASSALPHA : EXTRASAMPLE_ASSOCALPHA);
        }
        char* description = nullptr;
        const bool has_description = TIFFGetField(tiff.tiff, TIFFTAG_IMAGEDESCRIPTION, &description) == 1;
        EXPECT_EQ(has_description, row.description != nullptr);
        if (has_description && row.description) {
            EXPECT_STREQ(description, row.description);
        }

        const Bytes exr = encode(image, TextureFormat::Exr);
        // Only presence is checked here; the EXR test above reads the values.
        EXPECT_EQ(contains(exr, "scene-ir.color-space"), row.space.has_value());
        EXPECT_EQ(contains(exr, "scene-ir.alpha"), row.alpha.has_value());
    }
}

TEST(TextureImage, DimensionLimits) {
    SceneImage wide;
    // JPEG stores width and height in 16 bits, at most 65535, so 70000 fails there and fits the
    // other three formats.
    wide.width = 70000;
    wide.height = 1;
    wide.pixels.assign(70000, {0.5f, 0.5f, 0.5f, 1});
    for (TextureFormat format : {TextureFormat::Png, TextureFormat::Tiff, TextureFormat::Exr}) {
        EXPECT_TRUE(encode_texture_image(wide, format)) << static_cast<int>(format);
    }
    auto jpeg = encode_texture_image(wide, TextureFormat::Jpg);
    ASSERT_FALSE(jpeg);
    EXPECT_EQ(jpeg.error().kind, SceneIoError::Kind::ImageExportError);

    auto empty_exr = encode_texture_image(SceneImage{}, TextureFormat::Exr);
    ASSERT_FALSE(empty_exr);
    EXPECT_EQ(empty_exr.error(),
              scene_error(SceneIoError::Kind::ImageExportError, "EXR image dimensions do not match its pixels"));

    SceneImage short_pixels = sample_image();
    // Leaves one pixel for a 2 x 1 image. Only TIFF's message is compared; the other formats just
    // have to refuse.
    short_pixels.pixels.pop_back();
    auto tiff = encode_texture_image(short_pixels, TextureFormat::Tiff);
    ASSERT_FALSE(tiff);
    EXPECT_EQ(tiff.error().text, "Input data slice is undersized for provided dimensions");
    for (TextureFormat format : {TextureFormat::Png, TextureFormat::Jpg, TextureFormat::Exr}) {
        EXPECT_FALSE(encode_texture_image(short_pixels, format)) << static_cast<int>(format);
    }
}

// The file appears whole or not at all: an earlier file is replaced only by
// a complete new one, and a failure leaves it and no temporary file behind.
TEST(TextureImage, FilesAreReplacedWholeOrNotAtAll) {
    test_support::TempFolder folder;
    const auto path = folder / "colour.png";
    test_support::write_file(path, {'o', 'l', 'd'});
    ASSERT_TRUE(write_texture_image(sample_image(), path, TextureFormat::Png));
    // Encoding the same image a second time must give identical bytes, so this also relies on the
    // encoder being deterministic.
    EXPECT_EQ(test_support::read_file(path), encode(sample_image(), TextureFormat::Png));
    // A leftover temporary file would show up as a second entry.
    EXPECT_EQ(folder.entries(), std::vector<std::string>{"colour.png"});

    SceneImage too_wide;
    too_wide.width = 70000;
    too_wide.height = 1;
    // The pixel count matches the width, so the JPEG size limit is what makes the write fail.
    too_wide.pixels.assign(70000, {});
    const auto jpeg_path = folder / "colour.jpg";
    test_support::write_file(jpeg_path, {'o', 'l', 'd'});
    EXPECT_FALSE(write_texture_image(too_wide, jpeg_path, TextureFormat::Jpg));
    EXPECT_EQ(test_support::read_file(jpeg_path), (Bytes{'o', 'l', 'd'}));

    // Missing parent folders are not created, and the error text has to contain the path so that
    // the user can see which one.
    auto missing = write_texture_image(sample_image(), folder / "no such folder" / "x.png", TextureFormat::Png);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, SceneIoError::Kind::ImageExportError);
    EXPECT_NE(missing.error().text.find("no such folder"), std::string::npos);

    // The target name is now a directory, which the new file must not replace.
    std::filesystem::create_directory(folder / "taken.png");
    EXPECT_FALSE(write_texture_image(sample_image(), folder / "taken.png", TextureFormat::Png));
    std::vector<std::string> entries = folder.entries();
    // Directory listings have no fixed order. The three names left show that none of the failed
    // writes added a file.
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"colour.jpg", "colour.png", "taken.png"}));
}

}  // namespace
}  // namespace tv::formatio
