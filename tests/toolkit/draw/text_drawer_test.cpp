// The program's text drawer on a painter: shaped runs kept between paints,
// glyphs outside the clips skipped, icons drawn from the icon atlas with a
// fallback reported once; paragraphs wrapped at ICU's break opportunities.

#include <gtest/gtest.h>

#include "support/allocation_counter.h"
#include "toolkit/draw/atlas_text_drawer.h"
#include "toolkit/draw/icon_table.h"
#include "toolkit/layer.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/icon.h"
#include "toolkit/widgets/text_block.h"

namespace tv::toolkit::draw::text_drawer_test {
namespace {

constexpr Length px(int v) { return v * kPixel; }
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

// A painter with one element of `size` at the origin, drawn with the drawer.
struct Canvas {
    // begin() passes the painter pointers to this theme and to the drawer below, so a Canvas has
    // to stay where it was built while it is painted on.
    Theme theme{dark_theme_data()};
    ToolkitResources resources{1.0f};
    AtlasTextDrawer drawer{text::default_style_table(1.0f), resources};
    Painter painter;
    Element element{std::make_unique<EmptyWidget>()};

    explicit Canvas(Size size = {px(400), px(400)}) {
        // The size has to be set before begin(), which enters the element.
        element.size = size;
        begin();
    }
    // Starts a new paint with empty output and no clips, so a test that clips must clip again
    // afterwards. The drawer is left alone, and its cached runs and shaping count carry over from
    // paint to paint.
    void begin() {
        painter.begin(&theme, 1.0f, std::nullopt);
        painter.set_text(&drawer);
        painter.enter_element(element);
    }
    // Clips to the element-relative box from `min` to `max`.
    void clip(Point min, Point max) { ASSERT_TRUE(painter.push_clip(element, ClipRequest{min, max})); }
    const std::vector<Shape>& shapes() { return painter.output().shapes; }
};

// The atlas index is the low 8 bits of the packed field; the mask drops everything stored above
// them.
std::uint8_t atlas_of(const Shape& s) { return static_cast<std::uint8_t>(s.style_geom_extra_and_type & 0xFF); }

TEST(TextDrawer, ASecondPaintOfTheSameTextsShapesNothing) {
    Canvas c;
    // "Export" is listed twice so that a repeat within one paint is covered as well as repeats
    // between paints: four draws, three distinct texts.
    const std::string_view texts[] = {"Export", "エクスポート", "导出", "Export"};
    for (int paint = 0; paint < 3; ++paint) {
        c.begin();
        Length y = 0;
        for (const std::string_view t : texts) {
            c.drawer.draw(c.painter, {0, y}, t, 1, kWhite);
            y += px(20);
        }
        // The count is a running total that begin() doesn't reset, so 3 after the first paint and
        // still 3 after the third means the later paints shaped nothing.
        EXPECT_EQ(c.drawer.shaping_count(), 3u) << "paint " << paint << ": each distinct text shaped once";
    }
    EXPECT_FALSE(c.shapes().empty());
    // A measure of a drawn text is answered from its run; another style is
    // another run.
    EXPECT_EQ(c.drawer.measure("Export", 1).width, c.drawer.styles().measure("Export", 1).width);
    c.drawer.draw(c.painter, {}, "Export", 2, kWhite);
    // Three texts in style 1 plus "Export" in style 2 make 4, which also shows that the measure
    // above added no shaping.
    EXPECT_EQ(c.drawer.shaping_count(), 4u);
}

TEST(TextDrawer, ASteadyRepaintOfTextAndIconsAllocatesNothing) {
    Canvas c;
    c.clip({0, 0}, {px(400), px(200)});
    // Built ahead of the counted paint, since making the string may itself allocate.
    const std::string icon_text = widgets::Button::icon_text(1);
    const auto paint = [&] {
        c.drawer.draw(c.painter, {0, 0}, "Vertex count 1,204", 1, kWhite);
        c.drawer.draw(c.painter, {0, px(20)}, "頂点の数 顶点数量", 1, kWhite);
        c.drawer.draw(c.painter, {0, px(40)}, icon_text, 1, kWhite);
        c.drawer.draw_icon(c.painter, {0, px(60)}, "app::document_save_version", 1, kWhite);
        c.drawer.draw_icon(c.painter, {0, px(90)}, "nope::missing", 0, kWhite);
        c.drawer.measure("Vertex count 1,204", 1);
    };
    ::testing::internal::CaptureStderr();
    // The warm-up paint: it fills the run cache and the glyph atlas, lets buffers reach their
    // size, and uses up the one report of the missing icon. The second call is the one that is
    // counted.
    paint();
    c.begin();
    c.clip({0, 0}, {px(400), px(200)});
    ::testing::internal::GetCapturedStderr();
    // Counting starts after begin(), the clip and the fetch of the captured text, as the last
    // returns a string and could allocate.
    const test_support::AllocationCounter counter;
    paint();
    EXPECT_EQ(counter.count(), 0u);
}

TEST(TextDrawer, TheRunCacheStaysBoundedAndKeepsWhatIsInUse) {
    Canvas c;
    // Three capacities' worth of distinct numbers pass through a cache that may hold at most two,
    // so runs have to be dropped along the way. "in use" is drawn before each number, which keeps
    // it recent throughout.
    for (std::size_t i = 0; i < 3 * AtlasTextDrawer::kRunCapacity; ++i) {
        c.drawer.draw(c.painter, {}, "in use", 1, kWhite);
        c.drawer.draw(c.painter, {}, std::to_string(i), 1, kWhite);
    }
    EXPECT_LE(c.drawer.cached_runs(), 2 * AtlasTextDrawer::kRunCapacity);
    const std::uint64_t before = c.drawer.shaping_count();
    c.drawer.draw(c.painter, {}, "in use", 1, kWhite);
    EXPECT_EQ(c.drawer.shaping_count(), before) << "a run drawn all along is never dropped";
}

TEST(TextDrawer, GlyphsWhollyOutsideTheClipsAreNotPushed) {
    // "0123456789" at 14 px: ten glyphs, each under 10 px wide.
    struct Case {
        const char* what;
        Point min, max;
        // Inclusive bounds on the number of shapes. They are a range where the clip cuts through
        // the text, so the case doesn't hang on exact digit widths: digits under 10 px wide mean a
        // 20 px clip touches at least two.
        std::size_t least, most;
    } cases[] = {
        {"clip around the whole text", {0, 0}, {px(400), px(40)}, 10, 10},
        {"clip over the first few digits", {0, 0}, {px(20), px(40)}, 2, 4},
        {"clip above the text", {0, 0}, {px(400), px(5)}, 0, 0},
        {"clip below the text", {0, px(100)}, {px(400), px(200)}, 0, 0},
    };
    for (const Case& k : cases) {
        // A new canvas per case, so ordinals start again from 0.
        Canvas c;
        c.clip(k.min, k.max);
        c.drawer.draw(c.painter, {0, px(10)}, "0123456789", 1, kWhite);
        EXPECT_GE(c.shapes().size(), k.least) << k.what;
        EXPECT_LE(c.shapes().size(), k.most) << k.what;
        // The next shape keeps its identity: culled glyphs still count.
        c.painter.push_shape(Shape{});
        // The digits take ordinals 0 to 9 whether pushed or not, so the extra shape gets 10 even
        // where the clip let through three digits or none. Counting pushed glyphs instead would
        // change a shape's identity whenever the clip moved.
        EXPECT_EQ(c.painter.output().identities.back().ordinal, 10u) << k.what;
    }
}

TEST(TextDrawer, AnIconButtonsTextDrawsItsIconFromTheSmallAtlas) {
    Canvas c;
    const std::string text = widgets::Button::icon_text(0);
    // icon_text() turns a table index into text and icon_name_of() turns that text back into the
    // icon's name, so the two have to agree on the encoding and on the order of the icon table.
    EXPECT_EQ(AtlasTextDrawer::icon_name_of(text), icon_table()[0].name);
    // An icon's text measures as the 16 px side of the small icon, not as a glyph of the font.
    EXPECT_EQ(c.drawer.measure(text, 1).width, px(16));
    c.drawer.draw(c.painter, {}, text, 1, kWhite);
    ASSERT_EQ(c.shapes().size(), 1u);
    EXPECT_EQ(atlas_of(c.shapes()[0]), kSmallIcons);
    // A private-use character that is no icon is text.
    EXPECT_FALSE(AtlasTextDrawer::icon_name_of("\xEE\x80\x80"));
    EXPECT_FALSE(AtlasTextDrawer::icon_name_of("abc"));
}

// Paints an icon widget filling the canvas and returns the shapes.
std::vector<Shape> paint_icon(Canvas& c, widgets::Icon& icon, DrawState state = DrawState::Normal) {
    c.begin();
    icon.draw(c.painter, state);
    // Returned as a copy, so that shapes from one paint can still be compared after the next
    // begin().
    return c.shapes();
}

TEST(IconWidget, AMissingNameDrawsTheFallbackEveryTimeAndIsReportedOnce) {
    struct Case {
        const char* name;
        bool reported;
    } cases[] = {{"nope::missing", true}, {"no separator", true}, {"TODO", false}, {"__fallback__", false}};
    for (const Case& k : cases) {
        Canvas c;
        widgets::Icon icon(k.name);
        testing::internal::CaptureStderr();
        // Three paints of the same widget: the fallback has to appear in all of them, the report
        // in one.
        for (int frame = 0; frame < 3; ++frame) {
            const std::vector<Shape> shapes = paint_icon(c, icon);
            ASSERT_EQ(shapes.size(), 1u) << k.name;
            const IconEntry& fallback = c.resources.icon_atlas(kSmallIcons).icon(kFallbackIcon);
            // glyph_uv holds the icon's atlas position as two packed 16-bit values, which
            // identifies the picture that was drawn.
            EXPECT_EQ(shapes[0].glyph_uv, pack_u16(fallback.x, fallback.y)) << k.name;
        }
        const std::string log = testing::internal::GetCapturedStderr();
        const std::string line = std::string("Icon not found: ") + k.name + " in Base16";
        const auto at = log.find(line);
        EXPECT_EQ(at != std::string::npos, k.reported) << log;
        if (at != std::string::npos) {
            // Searching again from one past the first hit finds a second report if there is one.
            EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "reported twice";
        }
    }
}

TEST(IconWidget, TheSizeClassPicksTheIconSetAndItsSize) {
    struct Case {
        std::uint8_t size_class;
        std::uint8_t atlas;
        // Side in pixels, which also fixes the left edge when centred in 400 px: 16 gives 192, 24
        // gives 188 and 32 gives 184. Class 3 shares the largest set with 2, and the out-of-range
        // class 9 falls back to the middle one.
        int side;
    } cases[] = {{0, 1, 16}, {1, 2, 24}, {2, 3, 32}, {3, 3, 32}, {9, 2, 24}};
    for (const Case& k : cases) {
        Canvas c;
        widgets::Icon icon("app::contextual", {2, 0, 0}, k.size_class);
        const Theme theme{dark_theme_data()};
        // The icon's size comes from the text measurer in the layout context, so a null one yields
        // 0 rather than a guess.
        EXPECT_EQ(icon.min_extent({&theme, nullptr}, 0), 0) << "no drawer, no size";
        const LayoutContext ctx{&theme, &c.drawer};
        EXPECT_EQ(icon.preferred_extent(ctx, 0), px(k.side));
        EXPECT_EQ(icon.preferred_extent(ctx, 1), px(k.side));
        const std::vector<Shape> shapes = paint_icon(c, icon);
        ASSERT_EQ(shapes.size(), 1u);
        EXPECT_EQ(atlas_of(shapes[0]), k.atlas);
        // Centred in the 400 px element.
        EXPECT_EQ(low_i16(shapes[0].geom[0]), (400 - k.side) / 2) << int(k.size_class);
    }
}

TEST(IconWidget, HoverAndPressRepaintsDrawNothingAndDisabledDraws) {
    Canvas c;
    widgets::Icon icon("tool::knife");
    // Hover and press leave the output empty; an icon has a shape for the normal and disabled
    // states, and those two differ in primary colour.
    EXPECT_EQ(paint_icon(c, icon, DrawState::Hover).size(), 0u);
    EXPECT_EQ(paint_icon(c, icon, DrawState::Pressed).size(), 0u);
    const std::vector<Shape> normal = paint_icon(c, icon, DrawState::Normal);
    const std::vector<Shape> disabled = paint_icon(c, icon, DrawState::Disabled);
    ASSERT_EQ(normal.size(), 1u);
    ASSERT_EQ(disabled.size(), 1u);
    EXPECT_NE(normal[0].color_primary, disabled[0].color_primary);
}

TEST(ContextualMenuButton, EachClickOpensAContextualLayerListingTheEntries) {
    Element button = widgets::contextual_menu_button({widgets::MenuList::Separator{}});
    ASSERT_EQ(button.children.size(), 1u);
    const auto* glyph = dynamic_cast<const widgets::Icon*>(button.children[0].widget.get());
    ASSERT_NE(glyph, nullptr);
    EXPECT_EQ(glyph->name(), "app::contextual");
    // The reference form of dynamic_cast throws on a mismatch, so a button with another behavior
    // fails here instead of going on with a null pointer.
    const auto& behavior = dynamic_cast<const widgets::ButtonBehavior&>(*button.widget);
    ASSERT_TRUE(behavior.on_click);
    // Cloning the stored effects stands in for a click. Two clones are taken so that their layers
    // can be compared at the end.
    const Effects first = behavior.on_click->clone();
    const Effects second = behavior.on_click->clone();
    ASSERT_EQ(first.follow_ups.size(), 1u);
    const LayerDesc& layer = *first.follow_ups[0].layer;
    EXPECT_EQ(layer.name, "contextual");
    EXPECT_NE(dynamic_cast<const widgets::MenuList*>(layer.root.get()), nullptr);
    EXPECT_FLOAT_EQ(layer.times.incoming, 0.05f);
    EXPECT_FLOAT_EQ(layer.times.change, 0.15f);
    EXPECT_EQ(layer.placement, Placement::AnchoredFlip);
    EXPECT_EQ(layer.blocking, PointerBlocking::CloseOnOutsidePress);
    EXPECT_NE(first.follow_ups[0].layer.get(), second.follow_ups[0].layer.get()) << "a fresh copy per click";
}

// Every code point 10 px wide: line widths are counts of characters.
class CodePointMeasurer final : public TextMeasurer {
public:
    TextMetrics measure(std::string_view text, std::uint8_t) const override {
        Length n = 0;
        // Counts the bytes that are not UTF-8 continuation bytes (those of the form 10xxxxxx),
        // which gives one per code point: "你好" is 6 bytes but counts 2, so 20 px.
        for (const char ch : text) n += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        return {n * px(10), px(16)};
    }
};

// A line may fill the width exactly, and the space at a break belongs to neither line: "one two"
// is 70 px of 70. In "これは。あれ" three characters would fit in 30 px, but the full stop may not start
// a line, so the break moves back to after "これ". A word wider than the limit stays whole on a line
// of its own, as "unbreakable" does at 40 px.
TEST(ParagraphWrap, LinesBreakAtIcuOpportunitiesInEveryScript) {
    struct Case {
        const char* text;
        int width;
        std::vector<std::string_view> lines;
    } cases[] = {
        // Ideographs break between any two, but not before closing
        // punctuation, which stays with the character before it.
        {"你好世界", 20, {"你好", "世界"}},
        {"日本語の文章です。", 30, {"日本語", "の文章", "です。"}},
        {"これは。あれ", 30, {"これ", "は。あ", "れ"}},
        {"one two three", 70, {"one two", "three"}},
        // A hyphen is a break opportunity too.
        {"well-known fact", 60, {"well-", "known", "fact"}},
        {"unbreakable word", 40, {"unbreakable", "word"}},
        {"a\nb c", 200, {"a", "b c"}},
        // Lines taking fewer or more opportunities than the line before.
        {"aa bb cc dddddddd e f g h i j", 80, {"aa bb cc", "dddddddd", "e f g h", "i j"}},
        {"a b c d e f\nlongword x", 50, {"a b c", "d e f", "longword", "x"}},
        {" leading space", 70, {"leading", "space"}},
    };
    const CodePointMeasurer m;
    for (const Case& k : cases) {
        EXPECT_EQ(widgets::Paragraph::lines(m, k.text, 0, px(k.width)), k.lines) << k.text;
    }
}

TEST(ParagraphWrap, JapaneseWithTheRealFontFillsLinesWithinTheWidth) {
    Canvas c;
    const std::string text = "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。";
    const Length width = px(100);
    const auto lines = widgets::Paragraph::lines(c.drawer, text, 1, width);
    // Asserted first, so that the loop below can't pass on an empty or barely wrapped result.
    ASSERT_GT(lines.size(), 3u);
    std::string joined;
    for (const std::string_view l : lines) {
        EXPECT_LE(c.drawer.measure(l, 1).width, width) << l;
        EXPECT_FALSE(l.starts_with("。")) << "no line starts with a full stop";
        joined += l;
    }
    // Holds because this text has no spaces or newlines; wrapping drops those at a break, and the
    // joined lines would then be shorter than the text.
    EXPECT_EQ(joined, text);
}

TEST(ParagraphWrap, ALongParagraphInAClipShapesAndDrawsOnlyItsVisibleLines) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "Line " + std::to_string(i) + "\n";
    // Room for 2000 lines at 20 px each, so the 60 px clip below shows a tiny part of the
    // paragraph.
    Canvas c({px(300), px(2000 * 20)});
    widgets::Paragraph paragraph(text, true);
    c.clip({0, px(1000)}, {px(300), px(1060)});  // a few lines' worth
    paragraph.draw(c.painter, DrawState::Normal);
    // The lower bound matters as much as the upper ones: drawing nothing at all would satisfy
    // those.
    EXPECT_GT(c.shapes().size(), 0u);
    EXPECT_LT(c.shapes().size(), 100u);
    // Fewer than 12 runs for 2000 lines means the lines outside the clip are skipped before
    // shaping, not just culled glyph by glyph afterwards.
    EXPECT_LT(c.drawer.shaping_count(), 12u);
}

}  // namespace
}  // namespace tv::toolkit::draw::text_drawer_test
