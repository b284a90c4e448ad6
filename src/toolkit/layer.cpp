/*
 * Opens running layers from templates, chooses where a layer sits in the window, and shares clip
 * rectangles among its shapes. Placement reads root_size, which must be up to date by then. A
 * paint's clips go into a bank through assign_clip_bank, and update_bank_liveness frees the banks
 * that are no longer referenced; the two cooperate through the in_use flags and the indices stored
 * in the shapes.
 */
#include "toolkit/layer.h"

#include <algorithm>
#include <cmath>
#include <span>

namespace tv::toolkit {

// The owned widget tree makes the struct move-only, so it is copied through clone_box and the rest
// field by field. A field added to LayerDesc must be added here too, or copies take its default.
LayerDesc LayerDesc::clone() const {
    LayerDesc copy;
    copy.name = name;
    copy.root = root ? root->clone_box() : nullptr;
    copy.placement = placement;
    copy.gap = gap;
    copy.left_first = left_first;
    copy.backdrop = backdrop;
    copy.backdrop_color = backdrop_color;
    copy.blocking = blocking;
    copy.times = times;
    copy.animate_rebuilds = animate_rebuilds;
    return copy;
}

// A hit on the modal element or inside it starts with the modal path and is let through: with
// modal path 0,2 a hit at 0,2,1 gives false. Another hit is masked only where the point lies in
// the modal element's box, edges included.
bool Layer::masks_hit(const ElementPath& hit, Length x, Length y) {
    if (!modal_path || !root) return false;
    if (hit.length >= modal_path->length && hit.prefix(modal_path->length) == *modal_path) return false;
    const Element* modal = resolve(*root, *modal_path);
    if (!modal) return false;
    const std::int64_t left = modal->position.x, top = modal->position.y;
    return x >= left && x <= left + modal->size.w && y >= top && y <= top + modal->size.h;
}

std::unique_ptr<Layer> Layer::from_template(const LayerDesc& desc, std::uint64_t key) {
    auto layer = std::make_unique<Layer>();
    layer->desc = desc.clone();
    layer->key = key;
    layer->shapes = ShapeAnimator(desc.times);
    layer->flags.set_all();
    return layer;
}

namespace {

std::int64_t visible_length(std::int64_t start, std::int64_t length, std::int64_t window) {
    // Start -10 and length 50 in a window of 100 show 40. The floor at 0 matters for the area,
    // where two negative lengths would multiply to a positive one.
    return std::max<std::int64_t>(0, std::min(start + length, window) - std::max<std::int64_t>(start, 0));
}

std::int64_t visible_area(std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h, std::int64_t W,
                          std::int64_t H) {
    return visible_length(x, w, W) * visible_length(y, h, H);
}

// Raise to 0 first, then lower to the upper bound (which wins when the
// layer is larger than the window).
std::int64_t clamp_into(std::int64_t v, std::int64_t upper) { return std::min(std::max<std::int64_t>(v, 0), upper); }

// A fraction of the window size as a point, to the nearest unit: the
// fraction keeps the anchor's point to well under a unit, so that a layer
// opened beside its anchor meets its edge instead of covering a pixel of it.
std::int64_t anchor_coordinate(std::int64_t window, float fraction) {
    return base::saturating_round<std::int64_t>(static_cast<double>(window) * static_cast<double>(fraction));
}

Length to_length(std::int64_t v) { return static_cast<Length>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

Point place_layer(const Layer& layer, Size window) {
    const std::int64_t W = window.w, H = window.h, w = layer.root_size.w, h = layer.root_size.h;
    switch (layer.desc.placement) {
        case Placement::Origin: return {0, 0};
        case Placement::Centred: {
            // Rounds down for negative values too, -3 to -2. Nothing clamps the result, so a layer
            // larger than the window hangs over both sides.
            auto half_floor = [](std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };
            return {to_length(half_floor(W - w)), to_length(half_floor(H - h))};
        }
        default: break;
    }
    // The remaining kinds need an anchor; without one the layer stays at its stored position.
    if (!layer.anchor) return layer.position;
    const LayerAnchor& a = *layer.anchor;
    const std::int64_t ax = anchor_coordinate(W, a.fx), ay = anchor_coordinate(H, a.fy);
    const std::int64_t aw = a.size.w, ah = a.size.h;
    // Below or above the anchor first, then beside it; the first candidate
    // that shows the most of the layer wins.
    const std::int64_t candidates[8][2] = {
        {ax, ay + ah}, {ax + aw - w, ay + ah}, {ax, ay - h}, {ax + aw - w, ay - h},
        {ax + aw, ay}, {ax + aw, ay + ah - h}, {ax - w, ay}, {ax - w, ay + ah - h},
    };
    const auto best_of = [&](std::span<const std::int64_t[2]> choices) -> Point {
        std::int64_t best_area = -1;
        std::int64_t bx = 0, by = 0;
        for (const auto& c : choices) {
            const std::int64_t area = visible_area(c[0], c[1], w, h, W, H);
            // Strict, so a tie keeps the earlier candidate, and the start at -1 accepts the first
            // even if it shows nothing. In a window 100 high, an anchor at 80 of height 10 and a
            // layer of 30 show 10 below but 30 above.
            if (area > best_area) {
                best_area = area;
                bx = c[0];
                by = c[1];
            }
        }
        return {to_length(clamp_into(bx, W - w)), to_length(clamp_into(by, H - h))};
    };
    if (layer.desc.placement == Placement::AnchoredFlip) return best_of(candidates);
    // Beside only: a layer opened from a strip over a column of controls
    // leaves the column free.
    if (layer.desc.placement == Placement::AnchoredBeside) {
        // Relies on the table's order: its last four entries lie beside the anchor, right before
        // left.
        if (!layer.desc.left_first) return best_of(std::span(candidates).subspan(4));
        const std::int64_t left_first[4][2] = {{candidates[6][0], candidates[6][1]},
                                               {candidates[7][0], candidates[7][1]},
                                               {candidates[4][0], candidates[4][1]},
                                               {candidates[5][0], candidates[5][1]}};
        return best_of(left_first);
    }
    if (layer.desc.placement == Placement::AnchoredVertical) {
        const std::int64_t x = clamp_into((W - w) / 2, W - w);
        const std::int64_t below = ay + ah + layer.desc.gap;
        const std::int64_t above = ay - h - layer.desc.gap;
        // Equal areas put the layer above.
        const bool take_below = visible_area(x, below, w, h, W, H) > visible_area(x, above, w, h, W, H);
        return {to_length(x), to_length(clamp_into(take_below ? below : above, H - h))};
    }
    // Fractions count from the centre here: window 1000, fx 0.1 and a layer of 200 give 600 - 100
    // = 500.
    const std::int64_t x = anchor_coordinate(W, a.fx + 0.5f) - w / 2;
    const std::int64_t y = anchor_coordinate(H, a.fy + 0.5f) - h / 2;
    return {to_length(clamp_into(x, W - w)), to_length(clamp_into(y, H - h))};
}

void assign_clip_bank(Layer& layer, PaintOutput& paint) {
    auto same = [&](const ClipBank& bank) {
        return std::equal(std::begin(paint.clips), std::end(paint.clips), bank.rects);
    };
    std::size_t index = layer.banks.size();
    for (std::size_t b = 0; b < layer.banks.size(); ++b) {
        // Only banks in use are compared, so unchanged clips keep their index and are not marked
        // dirty again.
        if (layer.banks[b].in_use && same(layer.banks[b])) {
            index = b;
            break;
        }
    }
    if (index == layer.banks.size()) {
        // A freed slot is refilled before the list grows; a bank in use must keep its rectangles,
        // because shapes refer to it by index.
        auto free = std::find_if(layer.banks.begin(), layer.banks.end(), [](const ClipBank& b) { return !b.in_use; });
        index = static_cast<std::size_t>(free - layer.banks.begin());
        if (free == layer.banks.end()) layer.banks.emplace_back();
        ClipBank& bank = layer.banks[index];
        std::copy(std::begin(paint.clips), std::end(paint.clips), bank.rects);
        bank.dirty = true;
    }
    layer.banks[index].in_use = true;
    layer.current_bank = static_cast<std::uint32_t>(index);
    for (Shape& s : paint.shapes) s.clip_bank = layer.current_bank;
}

// Liveness is rebuilt from the current bank, the animator's shapes and the overlay. Any further
// holder of clip_bank indices has to be marked here, or a later paint may overwrite its bank.
void update_bank_liveness(Layer& layer) {
    for (ClipBank& b : layer.banks) b.in_use = false;
    auto mark = [&](std::uint32_t bank) {
        if (bank < layer.banks.size()) layer.banks[bank].in_use = true;
    };
    mark(layer.current_bank);
    for (const Shape& s : layer.shapes.shapes()) mark(s.clip_bank);
    for (const Shape& s : layer.overlay) mark(s.clip_bank);
    // Banks in the middle stay so that shapes' indices remain valid.
    while (!layer.banks.empty() && !layer.banks.back().in_use) layer.banks.pop_back();
}

}  // namespace tv::toolkit
