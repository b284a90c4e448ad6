#include "panels/keymap/internal/keymap_texts.h"

#include "appstate/app_state.h"

namespace tv::panels::keymap_texts {
namespace {

const appstate::Translate* translate_of(const toolkit::UpdateContext& ctx) {
    const auto* state = ctx.state ? dynamic_cast<const appstate::AppState*>(ctx.state) : nullptr;
    return state ? &state->controller.translate : nullptr;
}

}  // namespace

std::string text(const toolkit::UpdateContext& ctx, PanelText text) {
    const appstate::Translate* translate = translate_of(ctx);
    return translate ? translated(*translate, text) : std::string(text.english);
}

std::string catalog_or_literal(const toolkit::UpdateContext& ctx, std::string_view key_or_text) {
    return text(ctx, PanelText{key_or_text, key_or_text});
}

}  // namespace tv::panels::keymap_texts
