// The active object's texture set: the "Texture Set" section (name,
// resolution, padding) and the "UV Packing" section with the change
// callbacks of its packing settings.

#include <algorithm>
#include <array>

#include "base/property_cell.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/internal/enum_selector.h"
#include "panels/editors/internal/keypad_editors.h"
#include "panels/editors/resolution_selector.h"
#include "panels/inspectors/edit_mesh/internal/sections.h"
#include "panels/main_window/chrome.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/resolution_button.h"
#include "toolkit/widgets/value_field.h"

namespace tv::panels::edit_mesh {

namespace {

namespace w = toolkit::widgets;

// The largest size the resolution selector offers for a texture set.
constexpr std::uint32_t kResolutionLimit = 8192;

// "Modify Packing Area": the packing-area tool of the UV view.
constexpr std::uint8_t kPackingAreaTool = 7;

// The texture set whose identity is `id`, and its position; none once it
// is gone.
std::optional<std::uint64_t> texture_set_position(const appstate::AppState& app, std::uint64_t id) {
    // A plain linear search by identity. It turns an id kept by a callback into the position the
    // set has now, which may differ from the one it had when the control was built.
    const auto& sets = app.model.texture_sets;
    const auto found =
        std::find_if(sets.begin(), sets.end(), [id](const document::TextureSet& s) { return s.id.value() == id; });
    if (found == sets.end()) return std::nullopt;
    // The distance from the first element is the index: a match on the third set gives 2.
    return static_cast<std::uint64_t>(found - sets.begin());
}

// The bytes ChangePackingSettings carries, in its field order.
std::array<std::uint8_t, 5> pack_bytes(const document::PackSettings& s) {
    // The order matters, since the receiver gets bare bytes: effort sits fourth, before
    // use_symmetry. Settings with keep_scale and use_symmetry on, the other two flags off and an
    // effort whose byte is 2 become {1, 0, 0, 2, 1}.
    return {static_cast<std::uint8_t>(s.keep_scale), static_cast<std::uint8_t>(s.keep_rotation),
            static_cast<std::uint8_t>(s.allow_flips), static_cast<std::uint8_t>(s.effort),
            static_cast<std::uint8_t>(s.use_symmetry)};
}

// The set's packing settings of this moment with `field` set from `value`.
toolkit::MessagePtr pack_message(const appstate::AppState& app, std::uint64_t set_id, PackField field,
                                 std::uint8_t value) {
    // The set is looked up when the control is used, not when it is built. If it has been removed
    // by then the result is null, and callers have to expect that.
    const std::optional<std::uint64_t> index = texture_set_position(app, set_id);
    if (!index) return nullptr;
    // Works on a copy, so the model is not altered here. The message replaces all five settings at
    // once, and starting from the current ones keeps a change to one field from undoing an earlier
    // change to another.
    document::PackSettings s = app.model.texture_sets[*index].pack_settings;
    // Read by the four on/off fields. For Effort the value is the number of the chosen option and
    // goes through the cast below instead.
    const bool on = value != 0;
    switch (field) {
        // The control says "allow" while the stored flag says "keep", so the value is inverted.
        // Switching Allow Scale on passes 1, which makes keep_scale false and the first byte of
        // the message 0. Rotation works the same way; flips and symmetry are stored as shown.
        case PackField::AllowScale: s.keep_scale = !on; break;
        case PackField::AllowRotation: s.keep_rotation = !on; break;
        case PackField::AllowFlips: s.allow_flips = on; break;
        case PackField::UseSymmetry: s.use_symmetry = on; break;
        case PackField::Effort: s.effort = static_cast<document::SearchEffort>(value); break;
    }
    return std::make_unique<actions::DocumentMessage>(actions::ChangePackingSettings{*index, pack_bytes(s)});
}

// A switch showing `on` whose flip posts the packing change; its cell is
// new at every build, so it reports only through the document message.
Element pack_switch(const appstate::AppState& app, const document::TextureSet& set, PackField field, bool on,
                    PanelText label, std::string_view id) {
    w::ValueSettings settings;
    settings.record.id = base::next_unique_id();
    // The callback runs after this function has returned, so it holds a pointer to the application
    // state, which must outlive the control. The set is remembered by id and not by reference,
    // because a reference into the list could dangle once the list changes.
    const appstate::AppState* state = &app;
    const std::uint64_t set_id = set.id.value();
    settings.callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        [state, set_id, field](const w::ValueRecord& record) {
            // The record holds a number, and any value other than zero counts as on, reduced here
            // to the 1 or 0 that pack_message takes.
            return pack_message(*state, set_id, field, record.value != 0.0 ? 1 : 0);
        });
    // The switch starts from the value the caller worked out, so a "keep" setting must already be
    // inverted when it is passed as `on`.
    Element toggle(std::make_unique<w::Switch>(std::move(settings), on));
    toggle.with_id(id);
    Element holder = Element::container(toolkit::ContainerKind::Row);
    holder.children.push_back(std::move(toggle));
    return labelled(app, label, std::move(holder));
}

// Offers the four search efforts as bytes, because the selector and its callback deal in
// std::uint8_t. pack_message casts the byte back to SearchEffort, so each option's byte has to
// come from the enum itself.
Element effort_selector(const appstate::AppState& app, const document::TextureSet& set) {
    using Item = OptionItem<std::uint8_t>;
    const auto byte = [](document::SearchEffort e) { return static_cast<std::uint8_t>(e); };
    const std::array<bound::TextOption<document::SearchEffort>, 4> efforts = {{
        {texts::kFast, document::SearchEffort::Fast},
        {texts::kNormalEffort, document::SearchEffort::Normal},
        {texts::kThorough, document::SearchEffort::Thorough},
        {texts::kExtra, document::SearchEffort::Extra},
    }};
    std::vector<Item> items;
    for (const auto& effort : efforts) items.push_back(Item::owned(translated(app, effort.text), byte(effort.value)));
    // Pairs the change callback with the value in force now, which tells the selector which option
    // is current. The choice goes through pack_setting_changed, and so through the same
    // pack_message as the switches.
    CallbackBinding<std::uint8_t> binding{pack_setting_changed(app, set, PackField::Effort),
                                          byte(set.pack_settings.effort)};
    Element selector(std::make_unique<EnumSelector<std::uint8_t>>(std::move(items), std::move(binding)));
    selector.with_id("search_effort");
    return labelled(app, texts::kSearchEffort, std::move(selector));
}

// The resolution button: a tap opens the selector, whose confirm posts the
// texture set's resolution change.
Element resolution_button(std::uint64_t texture_set, const std::array<std::int32_t, 2>& size) {
    // The model stores signed sizes and the button takes unsigned ones. Negative values are raised
    // to 0 first, since casting -1 directly would give 4294967295.
    const auto side = [](std::int32_t v) { return static_cast<std::uint32_t>(std::max(v, 0)); };
    // Two callbacks are nested here: the outer one runs on the tap and builds the request from the
    // size the button hands it, the inner one runs on confirm. Nothing is posted if the selector
    // is never confirmed.
    const w::ResolutionOpener opener =
        std::make_shared<const std::function<toolkit::Effects(std::uint32_t, std::uint32_t, const w::ValueSettings&)>>(
            [texture_set](std::uint32_t width, std::uint32_t height, const w::ValueSettings&) {
                ResolutionRequest request;
                request.current = {width, height};
                request.maximum = {kResolutionLimit, kResolutionLimit};
                request.on_confirm = std::make_shared<const std::function<toolkit::MessagePtr(Resolution)>>(
                    [texture_set](Resolution r) -> toolkit::MessagePtr {
                        // The confirmed size returns to the signed type of the model. The offered
                        // maximum of 8192 lies far inside its range.
                        return std::make_unique<actions::DocumentMessage>(
                            actions::ChangeTextureResolution{texture_set, static_cast<std::int32_t>(r.width),
                                                             static_cast<std::int32_t>(r.height)});
                    });
                return open_resolution_selector(std::move(request));
            });
    Element button(std::make_unique<w::ResolutionButton>(w::ValueSettings{}, side(size[0]), side(size[1]), opener));
    button.with_id("resolution");
    return button;
}

}  // namespace

// Makes the callback for a control that reports a byte and expects Effects in return. It stands
// outside the unnamed namespace, so other files can use it too. Like the switches, it keeps the
// state's address and the set's id and reads the settings at the moment of the change.
std::shared_ptr<const std::function<toolkit::Effects(std::uint8_t)>> pack_setting_changed(
    const appstate::AppState& app, const document::TextureSet& set, PackField field) {
    const appstate::AppState* state = &app;
    const std::uint64_t set_id = set.id.value();
    return std::make_shared<const std::function<toolkit::Effects(std::uint8_t)>>(
        [state, set_id, field](std::uint8_t value) {
            toolkit::MessagePtr message = pack_message(*state, set_id, field, value);
            // pack_message gives null once the set is gone. Empty effects are returned then, so a
            // late choice posts nothing.
            return message ? toolkit::Effects::message(std::move(message)) : toolkit::Effects{};
        });
}

// Shows the set's name, resolution and padding, or nothing without an active set. The panel is put
// together here and not by section(), with a header of two labels: the translated caption and the
// set's own name, which is not translated.
Section build_texture_set_section(const appstate::AppState& app) {
    const std::optional<ActiveTextureSet> active = active_texture_set(app);
    if (!active) return std::nullopt;
    const document::TextureSet& set = *active->set;

    Element header = chrome::row();
    header.children.push_back(text_label(translated(app, texts::kTextureSet)));
    header.children.push_back(text_label(set.name, {.color_level = 1, .font_style = 1}));

    Element fields = spaced_column();
    fields.children.push_back(labelled(app, texts::kResolution, resolution_button(active->index, set.resolution)));
    // The padding field gets its range and callbacks from texture_padding_settings, so only its id
    // and label are added here.
    Element padding(std::make_unique<w::NumberField>(texture_padding_settings(active->index, set.padding)));
    padding.with_id("padding");
    fields.children.push_back(labelled(app, texts::kPadding, std::move(padding)));
    fields.with_id("texture_set");

    Element column = spaced_column();
    column.children.push_back(std::move(header));
    column.children.push_back(std::move(fields));
    return std::move(panel().with_id(texts::kTextureSet.english)).with_child(std::move(column));
}

// Every row reads its starting value from the active set's packing settings, and each change comes
// back through pack_message.
Section build_uv_packing_section(const appstate::AppState& app) {
    const std::optional<ActiveTextureSet> active = active_texture_set(app);
    if (!active) return std::nullopt;
    const document::TextureSet& set = *active->set;
    const document::PackSettings& pack = set.pack_settings;
    std::vector<Element> rows;
    rows.push_back(effort_selector(app, set));
    // Inverted to match pack_message: a stored keep_scale of false shows the switch as on. If just
    // one of the two places were changed, the switch would show the opposite of what it sets. The
    // rotation row follows the same rule.
    rows.push_back(
        pack_switch(app, set, PackField::AllowScale, !pack.keep_scale, texts::kAllowScale, "pack.allow_scale"));
    rows.push_back(pack_switch(app, set, PackField::AllowRotation, !pack.keep_rotation, texts::kAllowRotation,
                               "pack.allow_rotation"));
    // Flips and symmetry are stored in the sense of their labels, so these two rows pass the flag
    // as it is.
    rows.push_back(
        pack_switch(app, set, PackField::AllowFlips, pack.allow_flips, texts::kAllowFlips, "pack.allow_flips"));
    rows.push_back(
        pack_switch(app, set, PackField::UseSymmetry, pack.use_symmetry, texts::kUseSymmetry, "pack.use_symmetry"));
    rows.push_back(separator());
    // The message takes the stage as a number, paired with the tool's number. It is derived from
    // Stage::Pack through stage_index, so it follows the enum's own numbering.
    const auto pack_stage = static_cast<std::uint8_t>(document::stage_index(document::Stage::Pack));
    rows.push_back(icon_button(app, texts::kModifyPackingArea, "glyph::packing_area",
                               post(actions::BeginToolOverride{{pack_stage, kPackingAreaTool}})));
    return section(app, texts::kUvPacking, std::nullopt, rows_column(std::move(rows), "uv2d_packer"));
}

}  // namespace tv::panels::edit_mesh
