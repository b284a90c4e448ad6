/*
 * Builds, copies, refreshes and addresses the element tree. update_tree() walks from the root,
 * evaluates the views marked not built, and moves retained widget state from the replaced children
 * to the new ones. Each child gets its path and settings from this walk, and resolve() later
 * follows such a path back to an element. Destruction, cloning and state transfer use explicit
 * work lists, while the update itself recurses and is bounded by the path depth limit.
 */
#include "toolkit/element.h"

#include "base/log.h"
#include "base/siphash.h"
#include "toolkit/layout.h"

namespace tv::toolkit {

// No value means that the widget has no view of its own, and update_tree() then keeps the children
// the element already has.
std::optional<std::vector<Element>> Widget::view(const UpdateContext&) { return std::nullopt; }

void TextMeasurer::caret_positions(std::string_view text, std::uint8_t style, std::span<const std::uint32_t> offsets,
                                   std::vector<Length>& out) const {
    // Each result is the width of the text before that byte offset, in the order of `offsets`. For
    // "abc" with offsets {0, 2} the list becomes 0 and the width of "ab". An offset past the end
    // yields the full width, since substr clamps its count.
    out.clear();
    for (const std::uint32_t b : offsets) out.push_back(b == 0 ? 0 : measure(text.substr(0, b), style).width);
}

std::uint64_t element_id(std::string_view text) {
    base::SipHasher13 hasher(0, 0);
    hasher.write(text);
    hasher.write_u8(0xFF);
    return hasher.finish();
}

Element&& Element::with_id(std::string_view text) && {
    id = element_id(text);
    return std::move(*this);
}

Element& Element::with_id(std::string_view text) & {
    id = element_id(text);
    return *this;
}

Element Element::container(ContainerKind kind, std::uint64_t data) {
    Element e;
    switch (kind) {
        case ContainerKind::Row: e.widget = std::make_unique<LinearContainer>(false); break;
        case ContainerKind::Column: e.widget = std::make_unique<LinearContainer>(true); break;
        case ContainerKind::GridColumns: e.widget = std::make_unique<GridContainer>(data, false); break;
        case ContainerKind::GridRows: e.widget = std::make_unique<GridContainer>(data, true); break;
    }
    e.settings.feedback = false;
    return e;
}

Element::~Element() {
    if (children.empty()) return;
    // Children are taken out level by level before they die, so a deep
    // chain is released without one destructor frame per level.
    std::vector<std::vector<Element>> pending;
    pending.push_back(std::move(children));
    while (!pending.empty()) {
        std::vector<Element> level = std::move(pending.back());
        pending.pop_back();
        // Once the child lists are moved out, the elements of this level die childless when
        // `level` goes out of scope, so their destructors return at the first test.
        for (Element& e : level) {
            if (!e.children.empty()) pending.push_back(std::move(e.children));
        }
    }
}

namespace {

// Everything but the children; see clone_element.
Element copy_without_children(const Element& source) {
    Element copy;
    if (source.widget) copy.widget = source.widget->clone_box();
    for (int list = 0; list < 2; ++list) {
        copy.hooks[list].reserve(source.hooks[list].size());
        for (const auto& hook : source.hooks[list]) copy.hooks[list].push_back(hook ? hook->clone() : nullptr);
    }
    copy.settings = source.settings;
    copy.id = source.id;
    copy.preferred_size = source.preferred_size;
    copy.min_size = source.min_size;
    copy.expand[0] = source.expand[0];
    copy.expand[1] = source.expand[1];
    copy.align[0] = source.align[0];
    copy.align[1] = source.align[1];
    copy.position = source.position;
    copy.offset = source.offset;
    copy.size = source.size;
    copy.measured_pref = source.measured_pref;
    copy.measured_min = source.measured_min;
    copy.disabled = source.disabled;
    copy.inherited_disabled = source.inherited_disabled;
    copy.path = source.path;
    // The copy is new to the next update, and the clip state recorded for
    // the source must not cull it.
    copy.view_state = 0;
    return copy;
}

}  // namespace

// Works top down: a node is copied without its children, then the pair of source and copy is
// queued so that its child list can be filled. Hooks and widgets are cloned rather than shared.
Element clone_element(const Element& source) {
    Element root = copy_without_children(source);
    // Each child list is reserved to its final size before its elements are
    // queued, so the queued pointers stay valid.
    std::vector<std::pair<const Element*, Element*>> pending{{&source, &root}};
    while (!pending.empty()) {
        const auto [from, to] = pending.back();
        pending.pop_back();
        to->children.reserve(from->children.size());
        for (const Element& child : from->children) to->children.push_back(copy_without_children(child));
        for (std::size_t i = 0; i < from->children.size(); ++i)
            pending.emplace_back(&from->children[i], &to->children[i]);
    }
    return root;
}

std::vector<Element> clone_tree(std::span<const Element> elements) {
    std::vector<Element> out;
    out.reserve(elements.size());
    for (const Element& e : elements) out.push_back(clone_element(e));
    return out;
}

namespace {

// Hands the retained state of old children to new children of the same
// identity key, paired by position, and on into their children.
void transfer_state(std::vector<Element>& old_children, std::vector<Element>& new_children) {
    std::vector<std::pair<std::vector<Element>*, std::vector<Element>*>> pending{{&old_children, &new_children}};
    while (!pending.empty()) {
        const auto [from_list, to_list] = pending.back();
        pending.pop_back();
        // Pairs stop at the shorter list: with 3 old and 5 new children, the last two new ones
        // start without retained state.
        const std::size_t n = std::min(from_list->size(), to_list->size());
        for (std::size_t i = 0; i < n; ++i) {
            Element& from = (*from_list)[i];
            Element& to = (*to_list)[i];
            // Elements without an id have key 0 and so match each other by position alone. A
            // mismatch also skips the whole subtree below the pair.
            if (from.id != to.id || !from.widget || !to.widget) continue;
            std::any state = from.widget->retained_state();
            if (state.has_value()) to.widget->restore_state(std::move(state));
            pending.emplace_back(&from.children, &to.children);
        }
    }
}

struct TreeUpdate {
    const UpdateContext& ctx;
    bool depth_logged = false;

    // Gives a child what depends on its place: the disabled state from above, the parent's path
    // plus its own index, and the settings its widget reports now. The parent must already be
    // refreshed, which the top-down walk ensures.
    void refresh_child(const Element& parent, Element& child, std::uint16_t index) {
        child.inherited_disabled = parent.disabled || parent.inherited_disabled;
        child.path = parent.path;
        child.path.push(index);
        if (child.widget) child.settings = child.widget->element_settings(ctx).value_or(ElementSettings{});
    }

    bool visit(Element& e) {
        bool changed = false;
        // A view is evaluated only in state 0; to refresh an element, reset it to 0 and run
        // update_tree() again. The walk still descends through elements that are kept, so a marked
        // element deep in the tree is found without marking its ancestors.
        if (e.view_state == 0) {
            std::optional<std::vector<Element>> fresh = e.widget ? e.widget->view(ctx) : std::nullopt;
            if (fresh) {
                // State has to be moved before the assignment below, which destroys the old
                // children. Pointers into the old list are invalid from then on.
                transfer_state(e.children, *fresh);
                e.children = std::move(*fresh);
                e.view_state = 2;
            } else {
                e.view_state = 1;
            }
            changed = true;
        }
        if (e.children.empty()) return changed;
        if (e.path.length >= kMaxPathDepth) {
            // An element this deep cannot be addressed by a path, so input,
            // messages and highlights could never reach it: leave it out.
            if (!depth_logged) {
                base::log_error("[toolkit] element tree deeper than {} levels; deeper elements are not updated",
                                kMaxPathDepth);
                depth_logged = true;
            }
            return changed;
        }
        // True when this element's own view was evaluated, which makes every visited child take a
        // new path and settings. It is saved here because `changed` also picks up results from the
        // children below.
        const bool rebuilt_here = changed;
        // Path indices are 16 bits wide, so of 70000 children the first 65535, at indices 0 to
        // 65534, are visited.
        const std::size_t count = std::min<std::size_t>(e.children.size(), UINT16_MAX);
        for (std::size_t i = 0; i < count; ++i) {
            Element& child = e.children[i];
            if (rebuilt_here || child.view_state == 0) refresh_child(e, child, static_cast<std::uint16_t>(i));
            // Repeated for children that were not refreshed, so that disabling an element reaches
            // its descendants without rebuilding their views.
            child.inherited_disabled = e.disabled || e.inherited_disabled;
            changed |= visit(child);
        }
        return changed;
    }
};

}  // namespace

bool update_tree(Element& root, const UpdateContext& ctx) {
    TreeUpdate update{ctx};
    return update.visit(root);
}

void place_absolute(Element& element, Point origin) {
    // The root is placed first because the pre-order visit derives each child from a parent that
    // is already absolute. With origin (10, 20) and offset (5, 0) the root lands at (15, 20), and
    // a child at offset (2, 3) at (17, 23).
    element.position = {origin.x + element.offset.x, origin.y + element.offset.y};
    visit_preorder(element, [](Element& e) {
        for (Element& child : e.children)
            child.position = {e.position.x + child.offset.x, e.position.y + child.offset.y};
    });
}

std::vector<Element*> resolve_chain(Element& root, const ElementPath& path) {
    std::vector<Element*> chain;
    // One more than the path length, for the root itself; an empty path yields a chain of just the
    // root.
    chain.reserve(path.length + 1);
    Element* e = &root;
    chain.push_back(e);
    for (std::uint16_t index : path.span()) {
        if (index >= e->children.size()) return {};
        e = &e->children[index];
        chain.push_back(e);
    }
    return chain;
}

// Returns null for an index beyond a child list and the root for an empty path. The pointer lasts
// only until a child list on the way is changed, so keep the path, not the pointer, across
// updates.
Element* resolve(Element& root, const ElementPath& path) {
    Element* e = &root;
    for (std::uint16_t index : path.span()) {
        if (index >= e->children.size()) return nullptr;
        e = &e->children[index];
    }
    return e;
}

}  // namespace tv::toolkit
