/*
 * Builds the settings for editing document values on a value widget, with callbacks that answer
 * its reports with a DocumentMessage. The two float tweaks share tweak_settings: slot 0 sends a
 * begin message, slot 1 the new value and slot 2 an end message. Begin and end name only the
 * object, so the value travels in the updates alone. Texture padding works the other way round and
 * sends its value from slot 2 only.
 */
#include "panels/editors/internal/keypad_editors.h"

#include <cmath>
#include <functional>
#include <memory>

#include "actions/document_message.h"
#include "document/texture_set.h"

namespace tv::panels {
namespace {

namespace w = toolkit::widgets;

// A callback that turns the record into one document message.
template <class Make>
w::ValueCallback document_callback(Make make) {
    return std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        [make](const w::ValueRecord& r) -> toolkit::MessagePtr {
            return std::make_unique<actions::DocumentMessage>(make(r));
        });
}

// The update of a tweak: a value that is not a finite float sends nothing,
// so it never reaches the document.
template <class Update>
w::ValueCallback tweak_update_callback(std::uint64_t object, float origin) {
    return std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        [object, origin](const w::ValueRecord& r) -> toolkit::MessagePtr {
            // The difference is tested rather than the input, so a subtraction that leaves the
            // finite range is caught too. With an origin of 0.5, a record value of 0.75 sends
            // 0.25.
            const auto value = static_cast<float>(r.value) - origin;
            if (!std::isfinite(value)) return nullptr;
            Update update;
            update.object = object;
            update.value = value;
            return std::make_unique<actions::DocumentMessage>(update);
        });
}

// The updates send the value less `origin`.
template <class Begin, class Update, class End>
w::ValueSettings tweak_settings(std::uint64_t object, float value, float origin) {
    w::ValueSettings s;
    // The widget starts from the full value; the origin is taken off only when an update is sent.
    s.record.value = value;
    s.callbacks[0] = document_callback([object](const w::ValueRecord&) { return Begin{{object}}; });
    s.callbacks[1] = tweak_update_callback<Update>(object, origin);
    s.callbacks[2] = document_callback([object](const w::ValueRecord&) { return End{{object}}; });
    return s;
}

}  // namespace

w::ValueSettings cage_offset_settings(std::uint64_t object, float offset, float drag_start) {
    return tweak_settings<actions::BeginCageOffsetDrag, actions::UpdateCageOffsetDrag, actions::SetCageOffset>(
        object, offset, drag_start);
}

w::ValueSettings occlusion_distance_settings(std::uint64_t object, float distance) {
    return tweak_settings<actions::BeginOcclusionTweak, actions::SetDepthThreshold, actions::EndOcclusionTweak>(
        object, distance, 0.0f);
}

w::ValueSettings texture_padding_settings(std::uint64_t texture_set, std::uint32_t padding) {
    w::ValueSettings s;
    s.record.value = padding;
    s.record.minimum.fixed = 0;
    s.record.maximum.fixed = static_cast<double>(document::kMaxTexturePadding);
    // Slots 0 and 1 stay empty, so nothing is sent before the end report. The cast drops a
    // fraction: 12.9 is sent as 12.
    s.callbacks[2] = document_callback([texture_set](const w::ValueRecord& r) {
        return actions::ChangeTexturePadding{texture_set, static_cast<std::int32_t>(r.value)};
    });
    return s;
}

}  // namespace tv::panels
