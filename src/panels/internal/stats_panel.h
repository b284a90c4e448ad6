#pragma once

// Mesh statistics: the twelve statistic kinds and their values, the compact
// strip of the main layout (only the statistics the user chose) and the
// "Stats" layer that lists all twelve and lets the user choose them.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/model.h"
#include "panels/panel_texts.h"
#include "toolkit/element.h"
#include "toolkit/theme.h"
#include "toolkit/widget.h"

namespace tv::appstate {
class AppState;
}  // namespace tv::appstate

namespace tv::panels {

// One bit each in the shown-statistics mask.
enum class StatKind : std::uint16_t {
    VertexCount = 1u << 0,
    EdgeCount = 1u << 1,
    FaceCount = 1u << 2,
    TesselatedTriangleCount = 1u << 3,
    QuadCount = 1u << 4,
    NgonCount = 1u << 5,
    UniqueVertexCount = 1u << 6,
    IndexCount = 1u << 7,
    TargetTriangleCount = 1u << 8,
    TargetVertexCount = 1u << 9,
    ObjectCount = 1u << 10,
    TextureSetCount = 1u << 11,
};

struct StatInfo {
    StatKind kind;
    std::string_view name;  // "VertexCount": the stats layer's row id is "stat_" + name
    PanelText full_label;   // in the stats layer
    PanelText short_label;  // in the compact strip; its English text names the row
};

// In bit order.
extern const std::array<StatInfo, 12> kStatKinds;

// The unformatted value of one statistic: for the per-object kinds the
// active object's value ("0" without a valid active object), as "a/t" with
// the total over all objects when there are two or more; the visible and
// total object counts ("v/n" while some are hidden); the texture sets.
std::string stats_value_text(StatKind kind, const document::Model& model);

// One entry of the compact strip: "<label>:" (id: the label's English,
// aligned to the end) and the value with thousands separators (id
// "<label>_value"); the label is shown translated by `translate`, or as
// given when it is plain text.
toolkit::Element stats_row(PanelText label, std::string_view value, const appstate::Translate& translate);
toolkit::Element stats_row(std::string_view label, std::string_view value);

// The compact strip, id "stats_panel": a button holding one row per shown
// statistic (short labels), or "No Visible Stats" when none is shown; a
// click opens the "Stats" layer, on the strip's left where `opens_left`
// and the window has the room, else on its right. Texts are translated by
// `translate`.
toolkit::Element stats_strip(const document::Model& model, std::uint64_t shown_mask,
                             const appstate::Translate& translate = {}, bool opens_left = false);

// The root widget of the "Stats" layer: all twelve statistics with their
// values, each a button that shows or hides it in the strip.
class StatsLayerWidget final : public toolkit::Widget {
public:
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<StatsLayerWidget>(); }
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
};

// How the stats layer marks its rows: those of statistics not shown have
// `unshown_fill` behind them (the theme's panel fill), those shown the
// accent's mark when there is one.
struct StatsLayerMarks {
    toolkit::Color unshown_fill = 0;
    std::optional<toolkit::Color> shown_accent;
};

// The rows of the stats layer for `model` and `shown_mask`, in a framed
// scroll view at least 250 x 400 px, names at the start and values at the
// end of each row. Names are translated by `translate`.
toolkit::Element stats_layer_element(const document::Model& model, std::uint64_t shown_mask,
                                     const StatsLayerMarks& marks, const appstate::Translate& translate = {});

}  // namespace tv::panels
