/*
 * Encodes a SceneImage as a tiled float OpenEXR file held in memory. The size check comes first,
 * because the frame buffer built later is raw pointers and strides into the image's own pixels.
 * The library then pulls the tiles through those slices and pushes bytes into the memory stream,
 * which must accept seeks as well as appends. The bytes are taken only once the file object is
 * gone.
 */
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfStringAttribute.h>
#include <OpenEXR/ImfTiledOutputFile.h>

#include <cstring>
#include <exception>

#include "formatio/export/internal/image_encoders.h"

// OpenEXR 3 writes through an Imf::OStream; ours appends to memory. The
// library reports failures as exceptions, which stop here and become the
// error text.

namespace tv::formatio::internal {
namespace {

class MemoryStream : public Imf::OStream {
public:
    MemoryStream() : Imf::OStream("texture.exr") {}
    void write(const char c[], int n) override {
        // Writes at the current position, which may lie inside earlier output: after a seek back,
        // existing bytes are overwritten and the size grows only when the end passes it.
        const std::size_t end = position_ + static_cast<std::size_t>(n);
        if (end > bytes_.size()) bytes_.resize(end);
        std::memcpy(bytes_.data() + position_, c, static_cast<std::size_t>(n));
        position_ = end;
    }
    std::uint64_t tellp() override { return position_; }
    void seekp(std::uint64_t pos) override { position_ = pos; }
    // Moves the bytes out but leaves the position as it was, so this is the stream's last call.
    std::vector<std::uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
    std::size_t position_ = 0;
};

}  // namespace

std::expected<std::vector<std::uint8_t>, std::string> encode_exr(const SceneImage& image) {
    // The product is formed in size_t, since 65536 x 65536 would wrap to 0 in 32 bits and match an
    // empty image.
    if (image.width == 0 || image.height == 0 || std::size_t(image.width) * image.height != image.pixels.size()) {
        return std::unexpected(std::string("EXR image dimensions do not match its pixels"));
    }
    try {
        Imf::Header header(static_cast<int>(image.width), static_cast<int>(image.height));
        header.compression() = Imf::RLE_COMPRESSION;
        header.lineOrder() = Imf::INCREASING_Y;
        header.setTileDescription(Imf::TileDescription(64, 64, Imf::ONE_LEVEL));
        for (const char* name : {"R", "G", "B", "A"}) header.channels().insert(name, Imf::Channel(Imf::FLOAT));
        if (image.color_space) {
            header.insert("scene-ir.color-space", Imf::StringAttribute(color_space_text(*image.color_space)));
        }
        if (image.alpha) header.insert("scene-ir.alpha", Imf::StringAttribute(alpha_text(*image.alpha)));
        Imf::FrameBuffer frame;
        char* base = const_cast<char*>(reinterpret_cast<const char*>(image.pixels.data()));
        const std::size_t x_stride = sizeof(std::array<float, 4>);
        const std::size_t y_stride = x_stride * image.width;
        const char* names[4] = {"R", "G", "B", "A"};
        for (int c = 0; c < 4; ++c) {
            // Channels are interleaved: with a width of 100, G of pixel (2, 1) sits at byte 4 + 2
            // * 16 + 1 * 1600 = 1636.
            frame.insert(names[c], Imf::Slice(Imf::FLOAT, base + c * sizeof(float), x_stride, y_stride));
        }
        MemoryStream stream;
        {
            // The destructor seeks back to fill in the tile offset table, so this scope must close
            // before the bytes are taken.
            Imf::TiledOutputFile file(stream, header);
            file.setFrameBuffer(frame);
            file.writeTiles(0, file.numXTiles() - 1, 0, file.numYTiles() - 1);
        }
        return stream.take();
    } catch (const std::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
}

}  // namespace tv::formatio::internal
