#pragma once

// The two dialogs of an object's menu. Both hold the token of the object
// they were opened for, not its position, and rebuild their lists from the
// application state at every rebuild; their choices post targeted messages
// (actions/targeted_message.h), so a choice made after the object moved in
// the list reaches it there, and one made after it was removed is refused.
//
// "Assign Texture Set" lists "Clear Assignment" and every texture set as
// "<name> (<width>x<height>)", then "Cancel"; every choice closes it.
// "Merge Into..." lists every other object with its vertex count; a choice
// merges the listed object into this one's place and closes it. With no
// other object it shows nothing.

#include <memory>
#include <optional>
#include <vector>

#include "document/object.h"
#include "toolkit/effects.h"
#include "toolkit/element.h"
#include "toolkit/widget.h"

namespace tv::panels::outliner {

using ObjectTokenRef = std::shared_ptr<const document::ObjectToken>;

class AssignTextureSetDialog final : public toolkit::Widget {
public:
    explicit AssignTextureSetDialog(ObjectTokenRef object) : object_(std::move(object)) {}
    std::unique_ptr<toolkit::Widget> clone_box() const override {
        return std::make_unique<AssignTextureSetDialog>(*this);
    }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Escape closes the dialog without a change.
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override;

private:
    ObjectTokenRef object_;
};

class MergeIntoDialog final : public toolkit::Widget {
public:
    explicit MergeIntoDialog(ObjectTokenRef object) : object_(std::move(object)) {}
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<MergeIntoDialog>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override;
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext& ctx) override;
    // Escape closes the dialog without a change.
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override;

private:
    ObjectTokenRef object_;
};

// Open the dialogs in their layers, "texture_set_selection" and
// "merge_object_selection".
toolkit::Effects assign_texture_set_effects(ObjectTokenRef object);
toolkit::Effects merge_into_effects(ObjectTokenRef object);

}  // namespace tv::panels::outliner
