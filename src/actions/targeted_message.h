#pragma once

// A document message for objects and texture sets named by identity rather
// than by position. Dialogs stay open while other messages run (an import,
// a removal, an undo), so the position an object had when a dialog opened
// may belong to another object when the dialog answers. The message keeps
// the identities and builds the DocumentMessage only when it is handled,
// from the positions the identities have then; when one of them is gone the
// change is refused with a notification.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "actions/dispatcher.h"
#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "document/model.h"
#include "toolkit/effects.h"

namespace tv::actions {

// What a targeted message names; each part is optional.
struct StableTargets {
    std::shared_ptr<const document::ObjectToken> object;
    std::shared_ptr<const document::ObjectToken> other_object;
    std::optional<std::uint64_t> texture_set;  // TextureSet::id
};

// The positions the targets have when the message is handled (0 for a part
// that was not named).
struct TargetPositions {
    std::uint64_t object = 0;
    std::uint64_t other_object = 0;
    std::uint64_t texture_set = 0;
};

using TargetedBuild = std::function<DocumentMessage(const TargetPositions&)>;

class TargetedDocumentMessage final : public toolkit::Message {
public:
    TargetedDocumentMessage(StableTargets targets, TargetedBuild build)
        : targets_(std::move(targets)), build_(std::make_shared<const TargetedBuild>(std::move(build))) {}

    const StableTargets& targets() const { return targets_; }
    // The message for these positions.
    DocumentMessage build(const TargetPositions& at) const { return (*build_)(at); }

    std::unique_ptr<toolkit::Message> clone() const override {
        return std::make_unique<TargetedDocumentMessage>(*this);
    }

private:
    StableTargets targets_;
    std::shared_ptr<const TargetedBuild> build_;
};

// The stable names of the object and the texture set at a position; null
// or nothing past the end.
std::shared_ptr<const document::ObjectToken> object_token_at(const document::Model& model, std::uint64_t index);
std::optional<std::uint64_t> texture_set_id_at(const document::Model& model, std::uint64_t index);

// The current positions of every named target; nothing when one is gone.
std::optional<TargetPositions> find_targets(const document::Model& model, const StableTargets& targets);

// Builds the message for the current positions and hands it to the
// dispatcher; a message whose target is gone changes nothing and adds a
// failure notification. False for a message of any other type.
bool handle_targeted_message(appstate::AppState& state, const toolkit::Message& message, const TaskContext* tasks);

}  // namespace tv::actions
