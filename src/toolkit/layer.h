#pragma once

// Layers: the application's stack of independent element trees (the main
// layout, a modal, a contextual menu). A LayerDesc is the template that
// opens a layer; a Layer is the running record with its tree, its dirty
// flags, its painted and resolved shapes and its placement in the window.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "toolkit/element.h"
#include "toolkit/painter.h"
#include "toolkit/shape_animation.h"
#include "toolkit/theme.h"

namespace tv::toolkit {

enum class Placement : std::uint8_t {
    Origin = 0,
    Centred = 1,
    AnchoredFlip = 2,      // beside its anchor, on the side that shows most
    AnchoredVertical = 3,  // above or below its anchor, centred across
    AnchoredCentre = 4,    // at a point counted from the window centre
    AnchoredBeside = 5,    // left or right of its anchor, on the side that shows most
};

enum class PointerBlocking : std::uint8_t { PassThrough = 0, Swallow = 1, CloseOnOutsidePress = 2 };

struct LayerDesc {
    std::string name;
    std::unique_ptr<Widget> root;
    Placement placement = Placement::Origin;
    Length gap = 0;  // vertical gap of AnchoredVertical
    // AnchoredBeside: the anchor's left tried before its right, which wins
    // only where it shows more of the layer.
    bool left_first = false;
    bool backdrop = false;
    Color backdrop_color = 0;
    PointerBlocking blocking = PointerBlocking::PassThrough;
    AnimationTimes times;
    bool animate_rebuilds = false;

    LayerDesc() = default;
    LayerDesc(LayerDesc&&) noexcept = default;
    LayerDesc& operator=(LayerDesc&&) noexcept = default;
    LayerDesc clone() const;
};

// Anchor stored as fractions of the window size, with the anchor's size.
struct LayerAnchor {
    float fx = 0.0f;
    float fy = 0.0f;
    Size size;
};

enum class LayerPhase : std::uint8_t { New, Live, Closing };

struct LayerFlags {
    bool rebuild = false;
    bool layout = false;
    bool placement = false;
    bool paint = false;
    bool overlay = false;
    bool redraw = false;

    void set_all() { rebuild = layout = placement = paint = overlay = redraw = true; }
    void set_rebuild() { rebuild = layout = placement = paint = redraw = true; }
    bool any() const { return rebuild || layout || placement || paint || overlay || redraw; }
};

struct Layer {
    LayerDesc desc;
    std::uint64_t key = 0;
    std::optional<Element> root;
    LayerPhase phase = LayerPhase::New;
    LayerFlags flags;
    bool animate_next_change = false;
    std::optional<LayerAnchor> anchor;
    Point position;
    Size root_size;
    std::optional<ElementAddress> focus_candidate;
    // The first modal element (depth first) that is enabled, kept at every
    // rebuild. While there is one, nothing under it takes input: no layer
    // below this one, in this layer no element outside the modal one that a
    // pointer reaches through the modal element's box, and no binding a key
    // or button press.
    std::optional<ElementPath> modal_path;

    // Whether a pointer at (x, y) that hit the element at `hit` reached it
    // through this layer's modal element.
    bool masks_hit(const ElementPath& hit, Length x, Length y);

    Painter painter;
    ShapeAnimator shapes;
    std::vector<ClipBank> banks;
    std::uint32_t current_bank = 0;
    std::vector<Shape> overlay;
    bool overlay_changed = false;
    bool borrowed = false;  // exclusively reached while updated or painted

    // A running layer from a template: every runtime part empty, every
    // dirty flag set so that the first frame builds, lays out and paints it.
    static std::unique_ptr<Layer> from_template(const LayerDesc& desc, std::uint64_t key);
};

// The layer's position in a window of `window`, by its placement kind.
Point place_layer(const Layer& layer, Size window);

// Picks (or reuses) the bank for a paint's clip rectangles and stamps its
// index into every painted shape.
void assign_clip_bank(Layer& layer, PaintOutput& paint);

// Marks the banks still referenced and removes unused ones at the end.
void update_bank_liveness(Layer& layer);

}  // namespace tv::toolkit
