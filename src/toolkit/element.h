#pragma once

// The element tree: each node owns one boxed Widget, its children, two lists
// of shared hooks, its layout record and its identity key. Layers rebuild
// their trees from the global state (update_tree), lay them out, and paint
// them; input reaches elements through their paths.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "toolkit/path.h"
#include "toolkit/units.h"
#include "toolkit/widget.h"

namespace tv::toolkit {

// A decoration hooked onto an element. The first list's hooks also paint,
// after the element's widget and before its children; both lists run every
// frame.
class ElementHook {
public:
    virtual ~ElementHook() = default;
    virtual std::shared_ptr<ElementHook> clone() const = 0;
    virtual void paint(Painter&) {}
    // What the painter calls: `children` are the laid-out rectangles of the
    // element's children, relative to the element (as Painter::push_rect
    // takes them), in child order. By default just paint().
    virtual void paint_with_children(Painter& p, std::span<const Rect> /*children*/) { paint(p); }
    virtual void frame(EventContext&, double /*dt*/) {}
};

enum class ContainerKind : std::uint8_t { Row = 0, Column = 1, GridColumns = 2, GridRows = 3 };

struct Element {
    std::vector<Element> children;
    std::vector<std::shared_ptr<ElementHook>> hooks[2];
    std::unique_ptr<Widget> widget;
    ElementSettings settings;

    std::uint64_t id = 0;  // identity key, 0 = none
    std::optional<Size> preferred_size;
    std::optional<Size> min_size;
    bool expand[2] = {false, false};
    std::uint8_t align[2] = {0, 0};  // 0 start, 1 centre, 2 end

    Point position;      // absolute
    Point offset;        // relative to the parent
    Size size;           // extent; the measured preferred extent until distribution
    Size measured_pref;  // what the measure pass computed
    Size measured_min;

    bool disabled = false;
    bool inherited_disabled = false;
    std::uint8_t view_state = 0;  // 0 not built, 1 kept, 2 rebuilt
    ElementPath path;
    double tick_timer = 0.0;

    // Recorded when the element was painted, for overlay repaints.
    Point paint_translation;
    std::uint32_t paint_clip_mask = 0;
    std::uint8_t paint_clip_count = 0;

    Element() = default;
    explicit Element(std::unique_ptr<Widget> w) : widget(std::move(w)) {}
    Element(Element&&) noexcept = default;
    // Releases the subtree without recursion (trees may be very deep).
    ~Element();
    Element& operator=(Element&&) noexcept = default;

    static Element container(ContainerKind kind, std::uint64_t data = 0);
    // Sets the identity key from a text id.
    Element&& with_id(std::string_view text) &&;
    Element& with_id(std::string_view text) &;
    Element&& with_child(Element child) && {
        children.push_back(std::move(child));
        return std::move(*this);
    }

    bool is_disabled() const { return disabled || inherited_disabled; }
    Rect rect() const { return {position.x, position.y, size.w, size.h}; }
    Length extent(int axis) const { return axis == 0 ? size.w : size.h; }
    void set_extent(int axis, Length v) { (axis == 0 ? size.w : size.h) = v; }
};

// SipHash-1-3 (keys 0, 0) of the text's bytes followed by one 0xFF byte.
std::uint64_t element_id(std::string_view text);

// Deep copy: children first, widgets through clone_box, hooks through their
// own clone; the paint record is cleared and the view marked not built.
std::vector<Element> clone_tree(std::span<const Element> elements);
Element clone_element(const Element& element);

// Refreshes every element whose view is not built from the global state,
// depth first. Children beyond the depth limit of paths are not visited
// (logged once per call). Returns whether any view was evaluated.
bool update_tree(Element& root, const UpdateContext& ctx);

// Sets every element's absolute position from its parent's and its offset.
void place_absolute(Element& element, Point parent_origin);

// The chain of elements from the root to the element at `path`; empty when
// an index lies beyond a child list (the tree changed since the path was
// taken).
std::vector<Element*> resolve_chain(Element& root, const ElementPath& path);
Element* resolve(Element& root, const ElementPath& path);

// Pre-order visit of a subtree with an explicit stack.
template <class Fn>
void visit_preorder(Element& root, Fn&& fn);

}  // namespace tv::toolkit

#include "toolkit/internal/element_walk.h"
