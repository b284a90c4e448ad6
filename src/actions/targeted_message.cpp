#include "actions/targeted_message.h"

#include <string>
#include <string_view>

namespace tv::actions {
namespace {

// A dialog or menu answered for something that an earlier change removed.
void refuse_gone_target(appstate::AppState& state) {
    constexpr std::string_view kKey = "actions.target_gone";
    const auto& translate = state.controller.translate;
    std::string text = translate ? translate(kKey) : std::string(kKey);
    if (text == kKey) text = "The change was not made: the object or texture set it was meant for no longer exists.";
    state.notifications.add_failure(std::move(text));
}

std::optional<std::uint64_t> position_of(const document::Model& model,
                                         const std::shared_ptr<const document::ObjectToken>& token) {
    for (std::uint64_t k = 0; k < model.objects.size(); ++k) {
        if (model.objects[k].token == token) return k;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> texture_set_position_of(const document::Model& model, std::uint64_t id) {
    for (std::uint64_t i = 0; i < model.texture_sets.size(); ++i) {
        if (model.texture_sets[i].id.value() == id) return i;
    }
    return std::nullopt;
}

// Fills `slot` with the position of a named object; false when it is gone.
bool resolve_object(const document::Model& model, const std::shared_ptr<const document::ObjectToken>& token,
                    std::uint64_t& slot) {
    if (!token) return true;
    const std::optional<std::uint64_t> at = position_of(model, token);
    if (at) slot = *at;
    return at.has_value();
}

}  // namespace

std::shared_ptr<const document::ObjectToken> object_token_at(const document::Model& model, std::uint64_t index) {
    return index < model.objects.size() ? model.objects[index].token : nullptr;
}

std::optional<std::uint64_t> texture_set_id_at(const document::Model& model, std::uint64_t index) {
    if (index >= model.texture_sets.size()) return std::nullopt;
    return model.texture_sets[index].id.value();
}

std::optional<TargetPositions> find_targets(const document::Model& model, const StableTargets& targets) {
    TargetPositions at;
    if (!resolve_object(model, targets.object, at.object)) return std::nullopt;
    if (!resolve_object(model, targets.other_object, at.other_object)) return std::nullopt;
    if (targets.texture_set) {
        const std::optional<std::uint64_t> set = texture_set_position_of(model, *targets.texture_set);
        if (!set) return std::nullopt;
        at.texture_set = *set;
    }
    return at;
}

bool handle_targeted_message(appstate::AppState& state, const toolkit::Message& message, const TaskContext* tasks) {
    const auto* targeted = dynamic_cast<const TargetedDocumentMessage*>(&message);
    if (!targeted) return false;
    const std::optional<TargetPositions> at = find_targets(state.model, targeted->targets());
    if (!at) {
        refuse_gone_target(state);
        return true;
    }
    handle_document_message(state, targeted->build(*at), tasks);
    return true;
}

}  // namespace tv::actions
