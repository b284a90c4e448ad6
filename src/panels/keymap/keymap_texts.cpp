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

}  // namespace tv::panels::keymap_texts
