/*
 * Builds the cards for two texture set problems, no set in the document and none on the active
 * object, or gives nullopt when the problem is absent; a button only carries a message and changes
 * nothing by itself.
 */
#include "panels/internal/texture_set_notices.h"

#include <memory>

#include "actions/document_message.h"

namespace tv::panels {

std::optional<NoticeCard> no_texture_sets_notice(std::uint64_t texture_set_count) {
    if (texture_set_count != 0) return std::nullopt;
    auto create = std::make_unique<actions::DocumentMessage>(
        actions::CreateTextureSet{.name = "Default", .resolution = {1024, 1024}});
    return NoticeCard::make(texts::kNoTextureSetsTitle, texts::kNoTextureSetsText)
        .with_action(toolkit::Effects::message(std::move(create)), texts::kCreateTextureSetButton);
}

std::optional<NoticeCard> no_texture_set_assigned_notice(const document::Model& model) {
    const auto active = document::valid_active_object(model);
    if (!active || model.objects[*active].texture_set_index) return std::nullopt;
    NoticeCard card = NoticeCard::make(texts::kNoTextureSetAssignedTitle, texts::kNoTextureSetAssignedText);
    // The button would assign set 0, which does not exist in an empty list, so the card then goes
    // out with its text alone.
    if (model.texture_sets.empty()) return card;
    auto assign = std::make_unique<actions::DocumentMessage>(
        actions::AssignTextureSetToObject{.texture_set = 0, .object = *active});
    return std::move(card).with_action(toolkit::Effects::message(std::move(assign)),
                                       texts::kAssignFirstTextureSetButton);
}

}  // namespace tv::panels
