/*
 * Turns a document model into two views of the same statistics: a compact strip, and a layer that
 * lists every kind with its value. The table kStatKinds drives both, and stats_value_text supplies
 * the numbers for both, so they agree. Pressing the strip pushes the layer, whose widget builds
 * its rows from the application state. Pressing a row sends a message with that kind's bit; a mask
 * of such bits decides what the strip shows and how the rows are marked.
 */
#include "panels/internal/stats_panel.h"

#include <fmt/format.h>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "panels/blocks/internal/count_format.h"
#include "panels/main_window/chrome.h"
#include "toolkit/layer.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/choice_group.h"
#include "toolkit/widgets/scroll_view.h"

namespace tv::panels {

// Table order is display order in both the strip and the layer. The second member is a fixed name
// for element ids; the labels pair a translation key with its English text. Change the array size
// along with the entries: one too many does not compile, while one too few leaves a
// value-initialised slot that still gets a row in the layer.
const std::array<StatInfo, 12> kStatKinds = {{
    {StatKind::VertexCount,
     "VertexCount",
     {"main_window.stats.full.vertex_count", "Vertex Count"},
     {"main_window.stats.short.vertex_count", "Verts"}},
    {StatKind::EdgeCount,
     "EdgeCount",
     {"main_window.stats.full.edge_count", "Edge Count"},
     {"main_window.stats.short.edge_count", "Edges"}},
    {StatKind::FaceCount,
     "FaceCount",
     {"main_window.stats.full.face_count", "Face Count"},
     {"main_window.stats.short.face_count", "Faces"}},
    {StatKind::TesselatedTriangleCount,
     "TesselatedTriangleCount",
     {"main_window.stats.full.tesselated_triangle_count", "Tesselated Triangle Count"},
     {"main_window.stats.short.tesselated_triangle_count", "Tris"}},
    {StatKind::QuadCount,
     "QuadCount",
     {"main_window.stats.full.quad_count", "Quad Count"},
     {"main_window.stats.short.quad_count", "Quads"}},
    {StatKind::NgonCount,
     "NgonCount",
     {"main_window.stats.full.ngon_count", "N-gon Count"},
     {"main_window.stats.short.ngon_count", "Ngons"}},
    {StatKind::UniqueVertexCount,
     "UniqueVertexCount",
     {"main_window.stats.full.unique_vertex_count", "Unique Vertex Count"},
     {"main_window.stats.short.unique_vertex_count", "UVerts"}},
    {StatKind::IndexCount,
     "IndexCount",
     {"main_window.stats.full.index_count", "Index Count"},
     {"main_window.stats.short.index_count", "Indices"}},
    {StatKind::TargetTriangleCount,
     "TargetTriangleCount",
     {"main_window.stats.full.target_triangle_count", "Target Triangle Count"},
     {"main_window.stats.short.target_triangle_count", "TgtTris"}},
    {StatKind::TargetVertexCount,
     "TargetVertexCount",
     {"main_window.stats.full.target_vertex_count", "Target Vertex Count"},
     {"main_window.stats.short.target_vertex_count", "TgtVerts"}},
    {StatKind::ObjectCount,
     "ObjectCount",
     {"main_window.stats.full.object_count", "Object Count"},
     {"main_window.stats.short.object_count", "Objects"}},
    {StatKind::TextureSetCount,
     "TextureSetCount",
     {"main_window.stats.full.texture_set_count", "Texture Set Count"},
     {"main_window.stats.short.texture_set_count", "TexSets"}},
}};

namespace {

using toolkit::Element;
namespace w = toolkit::widgets;

// The value of a per-object statistic: the counts each object keeps for its
// edit mesh (the tessellated triangles are those of the mesh as shown) and
// its target's pieces.
std::uint64_t object_value(StatKind kind, const document::Object& object) {
    const editmesh::MeshStats& s = object.stats;
    // Either step may be missing: an object without a target, or a target without pieces, gives a
    // null pointer here and leaves both target sums at zero.
    const target::TargetMeshPieces* pieces = object.target ? object.target->pieces() : nullptr;
    std::uint64_t target_triangles = 0;
    std::uint64_t target_vertices = 0;
    if (pieces) {
        for (const target::TargetGeometry& piece : *pieces) {
            // Three indices make one triangle, and the integer division drops a remainder: pieces
            // of 12 and 7 indices add 4 and 2.
            target_triangles += piece.indices.size() / 3;
            target_vertices += piece.positions.size();
        }
    }
    switch (kind) {
        // Both vertex kinds read the same counter, so they show equal values.
        case StatKind::VertexCount:
        case StatKind::UniqueVertexCount: return s.vertices;
        case StatKind::EdgeCount: return s.edges;
        case StatKind::FaceCount: return s.faces;
        case StatKind::TesselatedTriangleCount: return s.preview_triangles;
        case StatKind::QuadCount: return s.quads;
        case StatKind::NgonCount: return s.ngons;
        case StatKind::IndexCount: return 3 * s.preview_triangles;
        case StatKind::TargetTriangleCount: return target_triangles;
        case StatKind::TargetVertexCount: return target_vertices;
        // These two count parts of the whole document, not of one object. stats_value_text answers
        // them before it gets here, so the 0 below is only a fallback.
        case StatKind::ObjectCount:
        case StatKind::TextureSetCount: break;
    }
    return 0;
}

Element stats_label(std::string_view text, w::Align h) {
    Element e(std::make_unique<w::Label>(text));
    static_cast<w::Label&>(*e.widget).align(h, w::Align::Centre);
    return e;
}

// The layer the strip opens, beside the strip (on the side with the most
// room, `opens_left` deciding a tie), never below it over the toolbar: the
// twelve statistics, closed by a press outside it.
toolkit::LayerDesc stats_layer(bool opens_left) {
    toolkit::LayerDesc layer;
    layer.name = "Stats";
    layer.root = std::make_unique<StatsLayerWidget>();
    layer.placement = toolkit::Placement::AnchoredBeside;
    layer.left_first = opens_left;
    layer.blocking = toolkit::PointerBlocking::CloseOnOutsidePress;
    return layer;
}

// The kind's numeric value serves as its mask. The cast keeps 16 bits, so a kind with the value
// 0x10000 would be sent as 0.
toolkit::Effects toggle(StatKind kind) {
    return toolkit::Effects::message(
        std::make_unique<actions::DocumentMessage>(actions::ToggleStatistic{.mask = static_cast<std::uint16_t>(kind)}));
}

// A kind is tested as a bit, not as a position in the table, so the kinds need distinct bits: two
// that share one would be reported as shown together.
bool is_shown(StatKind kind, std::uint64_t mask) { return (mask & static_cast<std::uint64_t>(kind)) != 0; }

// One row of the stats layer: the name at the start and the value at the
// end, so that the names and the values of all rows line up. A statistic
// that is not shown has `marks.unshown_fill` behind it; one that is shown
// carries the accent mark, so the shown ones stand out.
Element layer_row(const StatInfo& info, const document::Model& model, std::uint64_t mask, const StatsLayerMarks& marks,
                  const appstate::Translate& translate) {
    Element content = Element::container(toolkit::ContainerKind::Row);
    content.expand[0] = true;
    Element name = stats_label(translated(translate, info.full_label), w::Align::Start);
    name.expand[0] = true;
    content.children.push_back(std::move(name));
    auto value = std::make_unique<w::Label>(format_count_ratio(stats_value_text(info.kind, model)), std::uint8_t{3},
                                            toolkit::ContentRole{3, 3, 0});
    value->align(w::Align::End, w::Align::Centre);
    content.children.push_back(Element(std::move(value)));
    Element row = w::button(std::move(content), toggle(info.kind));
    // The id uses the fixed name, as in stat_EdgeCount, so it stays the same whatever language the
    // label is in.
    row.with_id(fmt::format("stat_{}", info.name));
    row.expand[0] = true;
    if (!is_shown(info.kind, mask)) {
        row.hooks[0].push_back(
            std::make_shared<w::StyleDecoration>(toolkit::SurfaceStyle{.fill = marks.unshown_fill}, true));
    } else if (marks.shown_accent) {
        const toolkit::SurfaceStyle mark{.fill = chrome::scaled_color(*marks.shown_accent, 0.15f),
                                         .border = *marks.shown_accent,
                                         .border_width = 2 * toolkit::kPixel};
        row.hooks[0].push_back(std::make_shared<w::StyleDecoration>(mark, true));
    }
    return row;
}

}  // namespace

// Gives plain text, either one number or "part/whole", which the callers pass through
// format_count_ratio for display. The document-wide kinds are settled first because they need no
// active object; the others give "0" without one, even when the document has objects.
std::string stats_value_text(StatKind kind, const document::Model& model) {
    const std::uint64_t n = model.objects.size();
    if (kind == StatKind::ObjectCount) {
        std::uint64_t visible = 0;
        for (const document::Object& object : model.objects) visible += object.effective_visibility ? 1 : 0;
        // With 3 of 5 objects visible this gives "3/5"; with all 5 visible it gives "5", and
        // without objects "0".
        return visible < n ? fmt::format("{}/{}", visible, n) : fmt::format("{}", n);
    }
    if (kind == StatKind::TextureSetCount) return fmt::format("{}", model.texture_sets.size());
    const document::Object* active_object = document::active_object(model);
    if (!active_object) return "0";
    const std::uint64_t active = object_value(kind, *active_object);
    // With a single object the total would repeat the active value, so it is left out. Two objects
    // with 8 and 12 vertices, the first one active, go on to give "8/20".
    if (n < 2) return fmt::format("{}", active);
    std::uint64_t total = 0;  // wraps like the counters it adds
    for (const document::Object& object : model.objects) total += object_value(kind, object);
    return fmt::format("{}/{}", active, total);
}

Element stats_row(std::string_view label, std::string_view value) { return stats_row(PanelText{{}, label}, value, {}); }

Element stats_row(PanelText label, std::string_view value, const appstate::Translate& translate) {
    // The id is taken from the English text before translation, so a row labelled Verts has the
    // ids Verts and Verts_value in every language.
    const std::string_view id = label.english;
    const std::string shown = translated(translate, label);
    Element row = Element::container(toolkit::ContainerKind::Row);
    row.children.push_back(stats_label(fmt::format("{}:", shown), w::Align::End).with_id(id));
    row.children.push_back(stats_label(format_count_ratio(value), w::Align::Start).with_id(fmt::format("{}_value", id)));
    return row;
}

Element stats_strip(const document::Model& model, std::uint64_t shown_mask, const appstate::Translate& translate,
                    bool opens_left) {
    Element column = Element::container(toolkit::ContainerKind::Column);
    for (const StatInfo& info : kStatKinds) {
        if (is_shown(info.kind, shown_mask)) {
            column.children.push_back(stats_row(info.short_label, stats_value_text(info.kind, model), translate));
        }
    }
    // A mask that shows nothing would leave an empty column, so a text takes its place, and the
    // button around it still opens the layer where statistics can be switched on.
    Element content = column.children.empty()
                          ? stats_label(translated(translate, texts::kNoVisibleStats), w::Align::Start)
                          : std::move(column);
    return w::button(std::move(content), toolkit::Effects::push_layer_beside(stats_layer(opens_left)))
        .with_id("stats_panel");
}

// Rows are built for all kinds, shown or not, since this is where a hidden one is switched back
// on. The minimum size belongs to the frame; rows that do not fit are reached by scrolling.
Element stats_layer_element(const document::Model& model, std::uint64_t shown_mask, const StatsLayerMarks& marks,
                            const appstate::Translate& translate) {
    Element rows = Element::container(toolkit::ContainerKind::Column);
    rows.expand[0] = true;
    for (const StatInfo& info : kStatKinds)
        rows.children.push_back(layer_row(info, model, shown_mask, marks, translate));
    Element scroll(std::make_unique<w::ScrollView>(true, 20 * toolkit::kPixel));
    scroll.expand[0] = scroll.expand[1] = true;
    scroll.children.push_back(std::move(rows));
    Element column = Element::container(toolkit::ContainerKind::Column);
    column.expand[0] = column.expand[1] = true;
    column.children.push_back(std::move(scroll));
    Element frame = w::frame(toolkit::SurfaceRole{2, 0, {}}, w::LengthPair{0, 256}, {});
    frame.min_size = toolkit::Size{250 * toolkit::kPixel, 400 * toolkit::kPixel};
    frame.children.push_back(std::move(column));
    return frame;
}

std::optional<std::vector<Element>> StatsLayerWidget::view(const toolkit::UpdateContext& ctx) {
    auto* state = ctx.state ? dynamic_cast<appstate::AppState*>(ctx.state) : nullptr;
    // An absent state, or one of another type, yields an empty list of roots rather than nullopt,
    // so the layer has no content.
    if (!state) return std::vector<Element>{};
    std::vector<Element> roots;
    StatsLayerMarks marks;
    if (ctx.theme) {
        marks.unshown_fill = ctx.theme->color(toolkit::SurfaceRole{1, 0, {}}, toolkit::VisualState::Normal).fill;
        marks.shown_accent = ctx.theme->data().accent;
    }
    // The model and the mask are read afresh in each call, so the rows follow a toggle once view
    // runs again.
    roots.push_back(stats_layer_element(state->model, state->document_side.panels.statistics_mask, marks,
                                        state->controller.translate));
    return roots;
}

}  // namespace tv::panels
