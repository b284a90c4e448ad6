/*
 * Finds what lies under a point by walking the element tree depth first, last child before first,
 * while the path records the child indexes. A hit comes back as a path, a miss as nullopt.
 */
#include "toolkit/internal/hit_test.h"

namespace tv::toolkit {
namespace {

bool contains(const Element& e, Length x, Length y) {
    const std::int64_t left = e.position.x, top = e.position.y;
    return x >= left && x <= left + e.size.w && y >= top && y <= top + e.size.h;
}

bool search(Element& e, Length x, Length y, HitTarget target, ElementPath& path) {
    // A disabled element counts as a hit whatever the target, so nothing behind it is found; a
    // disabled root gives an empty path.
    if (e.is_disabled()) return true;
    for (std::size_t k = e.children.size(); k-- > 0;) {
        Element& child = e.children[k];
        if (!contains(child, x, y)) continue;
        // Children beyond the depth of a path cannot be addressed.
        if (!path.push(static_cast<std::uint16_t>(k))) continue;
        if (!child.is_disabled() && child.widget &&
            child.widget->hit_filter(static_cast<float>(x - child.position.x) / kPixel,
                                     static_cast<float>(y - child.position.y) / kPixel, child) &&
            accepts(child, target)) {
            // The child's filter gave up the point, so the hit falls on the parent, which the
            // shortened path names.
            path.pop();
            return true;
        }
        if (search(child, x, y, target, path)) return true;
        if (accepts(child, target)) return true;
        path.pop();
    }
    return false;
}

}  // namespace

bool accepts(const Element& e, HitTarget target) {
    if (target == HitTarget::Pointer) return e.settings.interaction != 0;
    return e.settings.focusable && e.settings.interaction == 1;
}

std::optional<ElementPath> hit_path(Element& root, Length x, Length y, HitTarget target) {
    ElementPath path;
    if (!search(root, x, y, target, path)) return std::nullopt;
    return path;
}

}  // namespace tv::toolkit
