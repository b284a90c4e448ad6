/*
 * Shows what the inference side has to offer for the active stage: guides in retopology, seam
 * suggestions in unwrap, and nothing in pack or bake. view records the inference generation it was
 * built from and whether it showed a spinner. tick compares these with the current state on every
 * frame and, when the view may be out of date, sends the panel a message whose delivery builds it
 * again. The stage builders only report the spinner through their reference argument, so view has
 * to clear that flag first.
 */
#include "panels/control/internal/suggestions_panel.h"

#include <limits>
#include <string>

#include "actions/document_message.h"
#include "appstate/app_state.h"
#include "inference/requests/inference_requests.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/option_selector.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/blocks/internal/wave_indicator.h"
#include "panels/control/internal/control_panel.h"
#include "panels/control/internal/control_texts.h"
#include "panels/control/internal/option_layout.h"
#include "panels/element_presets.h"
#include "panels/main_window/chrome.h"
#include "toolkit/app.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"
#include "document/inference_prediction.h"

namespace tv::panels::control {
namespace {

using appstate::AppState;
using toolkit::Element;
using namespace texts;

// Delivered to the panel itself: its delivery rebuilds the panel's layer.
struct SuggestionsRefresh final : toolkit::Message {
    std::unique_ptr<toolkit::Message> clone() const override { return std::make_unique<SuggestionsRefresh>(); }
};

// The kind of prediction in flight, none when no request is.
document::InferenceKind pending_kind(const AppState& app) { return app.document_side.inference.in_flight_kind(); }

// The wave indicator, 80 px wide. It keeps its own 18 px height: without
// it the wave would be drawn over the frame below it.
Element spinner() {
    Element wave = wave_indicator_element();
    at_least(wave, 80, 18);
    return std::move(wave).with_id("suggestions_spinner");
}

// Whether `object` holds a seam prediction with a marked entry.
bool has_seam_prediction(const document::Object& object) {
    const std::vector<document::SeamPrediction>* entries = document::seam_prediction_of(object);
    if (!entries) return false;
    for (const document::SeamPrediction& entry : *entries) {
        // An entry counts as marked when either field is nonzero. Entries with 0 and 0 are passed
        // over; one with flags 0 and loop_id 3 ends the search with true.
        if (entry.flags != 0 || entry.loop_id != 0) return true;
    }
    return false;
}

// Whether the last seam request for `object` ended with nothing to
// suggest: a prediction without a marked edge (no piece's walk found a
// cut), or a failed or refused request.
bool nothing_suggested(const document::Object& object) {
    // This comes first, so an unanswered request is reported even if the object still holds a
    // prediction with marked entries.
    if (object.inference.seam_unanswered != 0) return true;
    // An object with no prediction at all gives false here: a request that was never made is not
    // reported as one without a result.
    return document::seam_prediction_of(object) != nullptr && !has_seam_prediction(object);
}

// Gives nothing without an active object. Otherwise it returns a column, which stays empty when no
// fill request is running and no guide is usable. spinning is only ever set to true here, never
// cleared.
std::optional<Element> retopology_view(const AppState& app, bool& spinning) {
    const document::Object* object = active_object(app);
    if (!object) return std::nullopt;
    const std::uint64_t guides = usable_guide_count(object->inference_guides);
    Element column = unit_column();
    if (pending_kind(app) == document::InferenceKind::Fill) {
        spinning = true;
        Element row = stack_of(toolkit::ContainerKind::Row, {0, 0});
        at_least(row, 160, 0);
        // The two spacers share the spare width and so centre the spinner.
        row.children.push_back(spacer(true, false));
        row.children.push_back(spinner());
        row.children.push_back(spacer(true, false));
        column.children.push_back(std::move(row));
    }
    if (guides > 0) {
        Element row = unit_row();
        // The number is handed over as text under the name "count", for the translated sentence to
        // place where its language needs it.
        const std::pair<std::string_view, std::string> count[] = {{"count", std::to_string(guides)}};
        Element text = text_label(translated(app.controller.translate, kGuidesUsed, count));
        text.expand[1] = true;
        row.children.push_back(std::move(text));
        row.children.push_back(
            Button::make(translated(app, kClearGuides), toolkit::Effects::message(chrome::document_message(
                                                            actions::ClearInferenceGuides{{*app.model.active_object}})))
                .with_id("Clear Guides"));
        column.children.push_back(main_control_panel_frame(tool_option_column(std::move(row))));
    }
    return column;
}

Element cut_density(const AppState& app) {
    constexpr PanelText kDensities[] = {kLow, kMid, kHigh};
    const SettingChoice setting{app.tool_settings.uv_seam_cut_count, "tool_settings.uv_seam_cut_count", 1};
    return tool_option_row(app.controller.translate, kCutDensity, setting_option_list(app, setting, kDensities));
}

// The button is shown in either case, so the layout does not jump when a prediction arrives. Only
// an active object with a marked seam entry gives it a click; otherwise on_click stays unset and
// the surface changes.
Element apply_seams_button(const AppState& app) {
    auto behaviour = std::make_unique<toolkit::widgets::ButtonBehavior>();
    const document::Object* object = active_object(app);
    if (object && has_seam_prediction(*object)) {
        // Token and generation are taken from the object as this view saw it, so the message names
        // the prediction for which the button was shown.
        behaviour->on_click = toolkit::Effects::message(
            chrome::document_message(actions::ApplyAllPredictedSeams{.token = object->token,
                                                                     .object = *app.model.active_object,
                                                                     .generation = object->inference.generation}));
        behaviour->surface = {kEmphasisedFace, 0, {}};
    } else {
        behaviour->surface = {4, 3, {}};
    }
    Element button(std::move(behaviour));
    button.expand[0] = true;
    button.children.push_back(text_label(translated(app, kApplyAllSeams), {.align_h = 1}));
    return tool_option_column(std::move(button).with_id(kApplyAllSeams.english));
}

std::optional<Element> unwrap_view(const AppState& app, bool& spinning) {
    const document::Object* object = active_object(app);
    // A mesh with exactly kMaxSeamSuggestionFaces faces still gets the controls; one more face
    // leaves only the notice. Returning here also leaves spinning false. Without an active object
    // the controls are still built, with the apply button disabled.
    if (object && object->editmesh.source_mesh.face_count() > kMaxSeamSuggestionFaces) {
        return main_control_panel_frame(text_label(translated(app, kTooManyFaces)));
    }
    Element column = unit_column();
    if (pending_kind(app) == document::InferenceKind::Seam) {
        spinning = true;
        column.children.push_back(centred_row(spinner()));
    }
    Element controls = unit_column();
    // The notice is held back while a seam request is in flight, because it would describe the
    // previous result next to the spinner of the new one.
    if (object && pending_kind(app) != document::InferenceKind::Seam && nothing_suggested(*object)) {
        controls.children.push_back(
            tool_option_column(text_label(translated(app, kNothingSuggested)).with_id(kNothingSuggested.english)));
    }
    controls.children.push_back(cut_density(app));
    controls.children.push_back(apply_seams_button(app));
    column.children.push_back(main_control_panel_frame(std::move(controls)));
    return column;
}

}  // namespace

// Counts the guides that have at least one step of noticeable length between neighbouring points.
// A guide with no points or a single one never enters the inner loop and is not counted.
std::uint64_t usable_guide_count(std::span<const document::Guide> guides) {
    constexpr float kEpsilon = std::numeric_limits<float>::epsilon();
    std::uint64_t count = 0;
    for (const document::Guide& guide : guides) {
        const auto& points = guide.points;
        for (std::size_t i = 1; i < points.size(); ++i) {
            const auto d = points[i].position - points[i - 1].position;
            // The squared length is compared, so the limit for a step is the square root of
            // epsilon, about 0.000345. A step of 0.0003 squares to 0.00000009 and fails; 0.0004
            // squares to 0.00000016 and passes. Steps are judged one by one, so many tiny ones do
            // not add up to a usable guide.
            if (d.x * d.x + d.y * d.y + d.z * d.z > kEpsilon) {
                ++count;
                // One such step is enough; without the break a guide would be counted once for
                // each of its long steps.
                break;
            }
        }
    }
    return count;
}

std::optional<toolkit::ElementSettings> SuggestionsPanel::element_settings(const toolkit::UpdateContext&) const {
    toolkit::ElementSettings s;
    // The panel learns of new results only by polling in tick, so it has to be ticked on every
    // frame.
    s.tick.kind = toolkit::TickSchedule::Kind::EveryFrame;
    s.feedback = false;
    return s;
}

std::optional<std::vector<Element>> SuggestionsPanel::view(const toolkit::UpdateContext& ctx) {
    const auto* app = dynamic_cast<const AppState*>(ctx.state);
    if (!app) return std::nullopt;
    // Stored before the content is built, as the mark that tick compares against.
    generation_ = app->document_side.inference.generation();
    spinning_ = false;
    std::optional<Element> shown;
    switch (chrome::active_stage(*app)) {
        case document::Stage::Retopology: shown = retopology_view(*app, spinning_); break;
        case document::Stage::Unwrap: shown = unwrap_view(*app, spinning_); break;
        case document::Stage::Pack:
        case document::Stage::Bake: break;
    }
    std::vector<Element> out;
    // A stage with nothing to show gives an empty list, which differs from the nullopt returned
    // above when the state is not an AppState.
    if (shown) out.push_back(std::move(*shown));
    return out;
}

// Asks for a new view when the generation has moved or a spinner was shown. With 7 recorded and no
// spinner, a tick at 7 does nothing and one at 8 posts a refresh; the view then records 8 and the
// ticks fall quiet. While a spinner is shown each tick posts, until a view finds no request in
// flight.
void SuggestionsPanel::tick(toolkit::EventContext& ctx, double) {
    const auto* app = dynamic_cast<const AppState*>(&ctx.state());
    if (!app || (app->document_side.inference.generation() == generation_ && !spinning_)) return;
    ctx.apply_effects(toolkit::widgets::emit_message(ctx.address(), std::make_unique<SuggestionsRefresh>()));
}

}  // namespace tv::panels::control
