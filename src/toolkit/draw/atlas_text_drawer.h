#pragma once

// The program's text drawer: measures with the style table and draws glyphs
// from the renderer's text atlas. A text that is one icon's glyph (what an
// icon button labels itself with) measures and draws as that icon from the
// small icon atlas, as the UI font has no such glyphs.
//
// Shaped runs are kept between paints: a label drawn every frame is shaped
// once. Runs not used since the cache last filled up are dropped then.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "toolkit/draw/toolkit_resources.h"
#include "toolkit/text/text_measurer.h"

namespace tv::toolkit::draw {

class AtlasTextDrawer final : public TextMeasurer {
public:
    // How many runs the cache holds before it drops the ones not used since
    // it last filled up.
    static constexpr std::size_t kRunCapacity = 8192;

    AtlasTextDrawer(text::StyleTable styles, ToolkitResources& resources);

    // After a display scale change: new styles and atlases; every cached
    // run goes, as its glyphs were placed for the old scale.
    void reset(text::StyleTable styles, ToolkitResources& resources);

    TextMetrics measure(std::string_view text, std::uint8_t style) const override;
    bool has_style(std::uint8_t style) const override { return styles_.style(style) != nullptr; }
    void draw(Painter& p, Point at, std::string_view text, std::uint8_t style, std::uint32_t argb) const override;
    Length icon_size(std::uint8_t set) const override;
    // A name the icon table lacks draws the fallback glyph and is logged the
    // first time it is drawn ("TODO" and the fallback's own name quietly).
    void draw_icon(Painter& p, Point at, std::string_view name, std::uint8_t set, std::uint32_t argb) const override;

    const text::StyleTable& styles() const { return styles_; }
    // How many texts were shaped to be drawn (cache misses), and how many
    // runs the cache holds.
    std::uint64_t shaping_count() const { return shapings_; }
    std::size_t cached_runs() const { return recent_.size() + older_.size(); }

    // The icon a text stands for: a single code point of the icon table.
    static std::optional<std::string_view> icon_name_of(std::string_view text);

private:
    struct RunKey {
        std::string_view text;
        std::uint8_t style = 0;
    };
    struct RunHash {
        using is_transparent = void;
        std::size_t operator()(const RunKey& k) const;
    };
    struct RunEqual {
        using is_transparent = void;
        bool operator()(const RunKey& a, const RunKey& b) const { return a.style == b.style && a.text == b.text; }
    };
    struct Run {
        std::unique_ptr<std::string> text;  // the key's view points into it
        text::TextLayout layout;
    };
    using RunMap = std::unordered_map<RunKey, Run, RunHash, RunEqual>;

    const Run* find_run(RunKey key) const;
    const text::TextLayout& shaped(const text::TextStyle& s, std::string_view text, std::uint8_t style) const;

    text::StyleTable styles_;
    ToolkitResources* resources_;
    // Two generations: runs used since the cache last filled up, and the
    // ones before; a hit in the older moves the run to the recent.
    mutable RunMap recent_;
    mutable RunMap older_;
    mutable std::uint64_t shapings_ = 0;
    // Icon names already reported missing, by set.
    struct NameHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view name) const { return std::hash<std::string_view>{}(name); }
    };
    mutable std::unordered_set<std::string, NameHash, std::equal_to<>> reported_[3];
};

}  // namespace tv::toolkit::draw
