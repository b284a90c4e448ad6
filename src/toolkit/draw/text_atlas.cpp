#include "toolkit/draw/text_atlas.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace tv::toolkit::draw {
namespace {

constexpr std::uint32_t kStartSize = 256;
constexpr std::uint32_t kStartMaximum = 2048;

std::uint32_t abs_diff(std::uint32_t a, std::uint32_t b) { return a > b ? a - b : b - a; }

}  // namespace

std::size_t TextAtlas::KeyHash::operator()(const Key& k) const {
    std::uint64_t h = k.font * 0x9E3779B97F4A7C15ull;
    h ^= (static_cast<std::uint64_t>(k.glyph) << 32 | k.scale_bits) + 0x632BE59BD9B4E019ull + (h << 6) + (h >> 2);
    return static_cast<std::size_t>(h ^ (h >> 29));
}

TextAtlas::TextAtlas() : pixels_(std::size_t{kStartSize} * kStartSize, 0) {
    // A hollow box standing on the baseline stands in for every glyph that
    // cannot be placed.
    const AtlasPosition at = *allocate(8, 12);
    for (std::uint32_t row = 0; row < 12; ++row) {
        for (std::uint32_t col = 0; col < 8; ++col) {
            const bool edge = row == 0 || row == 11 || col == 0 || col == 7;
            pixels_[(at.y + row) * width_ + at.x + col] = edge ? 255 : 0;
        }
    }
    missing_ = {true, static_cast<std::uint16_t>(at.x), static_cast<std::uint16_t>(at.y), 8, 12, 0, -12};
}

std::optional<AtlasPosition> TextAtlas::allocate(std::uint32_t w, std::uint32_t h) {
    if (w >= 32768 || h >= 32768 || w > max_dimension_ || h > max_dimension_) return std::nullopt;
    const std::uint32_t m = (h + 1) & ~1u;
    for (;;) {
        if (auto at = place(w, m)) return at;
        if (!grow()) return std::nullopt;
    }
}

std::optional<AtlasPosition> TextAtlas::place(std::uint32_t w, std::uint32_t m) {
    std::optional<std::size_t> best;
    std::uint32_t best_waste = 0;
    for (std::size_t i = 0; i < shelves_.size(); ++i) {
        const Shelf& s = shelves_[i];
        if (width_ - s.cursor < w || abs_diff(m, s.nominal_height) > s.nominal_height / 4) continue;
        std::uint32_t waste = 0;
        if (s.height >= m) {
            waste = s.height - m;
        } else if (i + 1 == shelves_.size() && s.y + m <= height_) {
            waste = m - s.height;  // the last shelf may grow
        } else {
            continue;
        }
        if (!best || waste < best_waste) {
            best = i;
            best_waste = waste;
            if (waste == 0) break;
        }
    }
    if (best) {
        Shelf& s = shelves_[*best];
        const std::uint32_t x = s.cursor;
        s.height = std::max(s.height, m);
        s.cursor += w;
        mark(static_cast<std::uint32_t>(*best), x, w);
        return AtlasPosition{x, s.y};
    }
    const std::uint32_t y = shelves_.empty() ? 0 : shelves_.back().y + shelves_.back().height;
    if (w > width_ || y + m > height_) return std::nullopt;
    shelves_.push_back({false, 0, 0, y, m, m, w});
    mark(static_cast<std::uint32_t>(shelves_.size() - 1), 0, w);
    return AtlasPosition{0, y};
}

bool TextAtlas::grow() {
    if (width_ >= max_dimension_ && height_ >= max_dimension_) return false;
    const std::uint32_t old_width = width_;
    if (width_ > height_ || width_ >= max_dimension_) {
        height_ = std::min(height_ * 2, max_dimension_);
    } else {
        width_ = std::min(width_ * 2, max_dimension_);
    }
    pixels_.resize(std::size_t{width_} * height_, 0);
    if (width_ != old_width) {
        // Only the width changed: move rows to the new stride from the last
        // one up, so that none is overwritten before it moved.
        for (std::uint32_t row = height_; row-- > 0;) {
            std::uint8_t* to = pixels_.data() + std::size_t{row} * width_;
            std::memmove(to, pixels_.data() + std::size_t{row} * old_width, old_width);
            std::fill(to + old_width, to + width_, 0);
        }
    }
    return true;
}

void TextAtlas::mark(std::uint32_t index, std::uint32_t x, std::uint32_t w) {
    Shelf& s = shelves_[index];
    if (!s.dirty) {
        s.dirty = true;
        s.dirty_start = x;
        s.dirty_end = x + w;
        dirty_list_.push_back(index);
    } else {
        s.dirty_end = s.cursor;
    }
}

GlyphEntry TextAtlas::glyph(const std::shared_ptr<const text::Font>& font, float scale, std::uint16_t id,
                            std::uint8_t subpixel) {
    const Key key{font->identity(), std::uint32_t{id} * 4 + subpixel, std::bit_cast<std::uint32_t>(scale)};
    if (auto it = cache_.find(key); it != cache_.end()) return it->second;
    fonts_.try_emplace(font->identity(), font);
    const std::optional<text::GlyphBitmap> bitmap = font->rasterize(id, scale, subpixel / 4.0f);
    GlyphEntry entry;
    if (!bitmap) {
        entry = missing_;
    } else if (bitmap->width > 0 && bitmap->height > 0) {
        const auto w = static_cast<std::uint32_t>(bitmap->width), h = static_cast<std::uint32_t>(bitmap->height);
        if (const auto at = allocate(w, h)) {
            for (std::uint32_t row = 0; row < h; ++row) {
                std::memcpy(&pixels_[std::size_t{at->y + row} * width_ + at->x], &bitmap->coverage[row * w], w);
            }
            entry = {true,
                     static_cast<std::uint16_t>(at->x),
                     static_cast<std::uint16_t>(at->y),
                     static_cast<std::uint16_t>(w),
                     static_cast<std::uint16_t>(h),
                     static_cast<std::int16_t>(bitmap->left),
                     static_cast<std::int16_t>(bitmap->top)};
        } else {
            entry = missing_;
        }
    }
    cache_.emplace(key, entry);
    return entry;
}

void TextAtlas::apply_device_limits(std::uint32_t max_texture_dimension, std::uint64_t max_buffer_size) {
    const auto by_buffer = static_cast<std::uint64_t>(std::sqrt(static_cast<double>(max_buffer_size))) / 256 * 256;
    std::uint64_t m = std::min<std::uint64_t>(max_texture_dimension, by_buffer);
    m = std::min<std::uint64_t>(m, 32768) & ~std::uint64_t{1};
    const auto limit = static_cast<std::uint32_t>(m);
    if (limit < width_ || limit < height_) {
        // A smaller device than the one the atlas grew on: start afresh.
        TextAtlas fresh;
        fresh.max_dimension_ = limit;
        *this = std::move(fresh);
    } else if (limit > max_dimension_) {
        // Glyphs that did not fit before may fit now.
        std::erase_if(cache_, [&](const auto& item) { return item.second == missing_; });
    }
    max_dimension_ = limit;
    limits_applied_ = true;
}

std::expected<bool, std::string> TextAtlas::prepare(const GpuFrame& frame) {
    const gpu::Limits& limits = frame.device.limits();
    if (!limits_applied_) apply_device_limits(limits.max_texture_dimension_2d, limits.max_buffer_size);
    last_uploads_.clear();
    const auto clear_dirty = [&] {
        for (const std::uint32_t i : dirty_list_) shelves_[i].dirty = false;
        dirty_list_.clear();
    };
    if (!texture_ || texture_width_ != width_ || texture_height_ != height_) {
        if (std::max(width_, height_) > limits.max_texture_dimension_2d) return std::unexpected(kTextAtlasTooLarge);
        texture_ = frame.device.create_texture(
            {.label = "toolkit::text_atlas",
             .size = {width_, height_, 1},
             .format = gpu::TextureFormat::R8Unorm,
             .usage = gpu::TextureUsage::CopyDst | gpu::TextureUsage::TextureBinding | gpu::TextureUsage::CopySrc});
        texture_width_ = width_;
        texture_height_ = height_;
        upload(frame, {0, 0, width_, height_});
        clear_dirty();
        return true;
    }
    for (const std::uint32_t i : dirty_list_) {
        const Shelf& s = shelves_[i];
        if (s.dirty_end > s.dirty_start) upload(frame, {s.dirty_start, s.y, s.dirty_end - s.dirty_start, s.height});
    }
    clear_dirty();
    return false;
}

void TextAtlas::upload(const GpuFrame& frame, const AtlasRegion& r) {
    last_uploads_.push_back(r);
    frame.queue.write_texture({.texture = texture_, .origin = {r.x, r.y, 0}}, std::as_bytes(std::span(pixels_)),
                              {.offset = std::uint64_t{r.y} * width_ + r.x, .bytes_per_row = width_},
                              {r.width, r.height, 1});
}

void TextAtlas::release_gpu() {
    texture_ = {};
    texture_width_ = texture_height_ = 0;
    limits_applied_ = false;
}

}  // namespace tv::toolkit::draw
