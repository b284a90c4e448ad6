#include "toolkit/draw/icon_table.h"

#include <algorithm>

namespace tv::toolkit::draw {
namespace {

// Material Icons code points (Apache-2.0 icon font from Debian's
// fonts-material-design-icons-iconfont).
constexpr IconGlyph kIcons[] = {
    {"app::contextual", 0xE5D4},             // more_vert: the three dots of a context menu
    {"tool::polybuild", 0xEBBB},             // polyline
    {"tool::polyextend", 0xE260},            // linear_scale
    {"tool::polycontour", 0xE90B},           // all_out: rings around a centre
    {"tool::polyloop", 0xE3A2},              // blur_circular
    {"tool::knife", 0xE14E},                 // content_cut
    {"tool::knifetool", 0xE14E},             // content_cut
    {"tool::edgeedit", 0xE922},              // timeline: points joined by edges
    {"tool::faceedit", 0xE3C6},              // crop_square
    {"tool::islandedit", 0xE574},            // category
    {"tool::move", 0xE89F},                  // open_with
    {"tool::pencil", 0xE3C9},                // edit
    {"tool::relax", 0xE176},                 // waves
    {"tool::retopologyfill", 0xE23A},        // format_color_fill
    {"tool::seammarker", 0xE22B},            // border_color: a pen over a line
    {"tool::sharpmarker", 0xE25F},           // highlight
    {"tool::transform", 0xE074},             // control_camera: arrows four ways
    {"tool::tweak", 0xE155},                 // gesture
    {"tool::uvvertexedit", 0xE268},          // scatter_plot
    {"tool::vertexedit", 0xE061},            // fiber_manual_record
    {"tool::visibility", 0xE8F4},            // visibility
    {"app::about", 0xE88F},                  // info_outline
    {"app::camera_frame_object", 0xE3B4},    // center_focus_strong
    {"app::camera_frame_reset", 0xE56B},     // zoom_out_map
    {"app::close", 0xE5CD},                  // close
    {"app::document_new", 0xE89C},           // note_add
    {"app::document_open", 0xE2C8},          // folder_open
    {"app::document_save", 0xE161},          // save
    {"app::document_save_as", 0xEB60},       // save_as
    {"app::document_save_version", 0xE889},  // history
    {"app::export", 0xE171},                 // save_alt
    {"app::history_redo", 0xE15A},           // redo
    {"app::history_undo", 0xE166},           // undo
    {"app::import", 0xE890},                 // input
    {"app::new", 0xE146},                    // add_box
    {"app::settings", 0xE8B8},               // settings
    {"app::share", 0xE80D},                  // share
    {"app::transform", 0xE428},              // transform
    {"app::validate", 0xE92D},               // check_circle_outline
    {"action::align", 0xE663},               // auto_fix_high
    {"action::align_horizontal", 0xE00F},    // align_horizontal_center
    {"action::align_vertical", 0xE011},      // align_vertical_center
    {"action::bake", 0xE80E},                // whatshot
    {"action::distribute", 0xE014},          // horizontal_distribute
    {"action::edge_bridge", 0xE915},         // compare_arrows
    {"action::edge_bridgenext", 0xEA50},     // double_arrow
    {"action::edge_detach", 0xE0B6},         // call_split
    {"action::edge_dissolve", 0xE3A5},       // blur_on
    {"action::elemdelete", 0xE872},          // delete
    {"action::face_clone", 0xE14D},          // content_copy
    {"action::face_poke", 0xE39E},           // adjust: a dot in a ring
    {"action::face_subdivide", 0xF015},      // grid_3x3
    {"action::face_triangulate", 0xE86B},    // change_history: a triangle
    {"action::makegrid", 0xE9B0},            // grid_view
    {"action::overlap", 0xE883},             // flip_to_front
    {"action::pack", 0xE660},                // auto_awesome_mosaic
    {"action::unwrap", 0xE55B},              // map
    {"action::vertex_collapse", 0xE94D},     // compress
    {"action::vertex_relax", 0xE3EA},        // grain
    {"action::vertex_snap", 0xE1B3},         // gps_fixed
    {"glyph::bake_object", 0xE9FE},          // view_in_ar
    {"glyph::bake_scene", 0xE53B},           // layers
    {"glyph::bake_texture", 0xE421},         // texture
    {"glyph::cage_reset", 0xF053},           // restart_alt
    {"glyph::cage_smooth", 0xE3A3},          // blur_linear
    {"glyph::edge_sharp", 0xE3C8},           // details: a sharp angle
    {"glyph::edge_smooth", 0xE920},          // rounded_corner
    {"glyph::edge_threshold", 0xE429},       // tune
    {"glyph::packing_area", 0xE3C2},         // crop_free
    {"glyph::uv_clear_mapping", 0xE53C},     // layers_clear
    {"glyph::uv_clear_seams", 0xE16F},       // link_off
    {"inspector::mesh", 0xE9FE},             // view_in_ar: a 3D object
    {"inspector::viewport", 0xE04B},         // videocam: the view's camera
    {"inspector::scene", 0xE97A},            // account_tree: the scene's objects
    {"inspector::document", 0xE873},         // description: a page
};

}  // namespace

std::span<const IconGlyph> icon_table() { return kIcons; }

std::optional<char32_t> icon_code_point(std::string_view name) {
    const auto* it =
        std::find_if(std::begin(kIcons), std::end(kIcons), [&](const IconGlyph& g) { return g.name == name; });
    if (it == std::end(kIcons)) return std::nullopt;
    return it->code_point;
}

}  // namespace tv::toolkit::draw
