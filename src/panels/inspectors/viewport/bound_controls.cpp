/*
 * Builds the label row, switch and slider that the inspectors place on their panels. Each control
 * takes the property's id and current value while it is built, and a later change travels as a
 * message carrying that id, so no control holds a reference to the model.
 */
#include "panels/inspectors/viewport/internal/bound_controls.h"

#include "appstate/messages.h"
#include "panels/blocks/internal/rows.h"
#include "panels/editors/internal/value_slider.h"
#include "toolkit/widgets/button.h"

namespace tv::panels::bound {

namespace w = toolkit::widgets;

toolkit::Element setting_row(const appstate::Translate& translate, PanelText label, toolkit::Element control) {
    // The id comes from the English label, so it stays the same when the visible text changes with
    // the language.
    toolkit::Element row = labeled_value_row(translated(translate, label), std::move(control)).with_id(label.english);
    row.expand[0] = true;
    return row;
}

toolkit::Element toggle(const document::Property<bool>& property) {
    w::ValueSettings settings;
    settings.record.id = property.id();
    settings.callbacks[2] = std::make_shared<const std::function<toolkit::MessagePtr(const w::ValueRecord&)>>(
        [](const w::ValueRecord& record) -> toolkit::MessagePtr {
            // The id is read back from the record, which is why it is stored there before the
            // widget is made. The numeric value becomes a bool: 0.0 is off, anything else is on.
            return std::make_unique<appstate::PropertyChange>(record.id, record.value != 0.0,
                                                              static_cast<std::uint8_t>(ChangePhase::End));
        });
    toolkit::Element toggle(std::make_unique<w::Switch>(std::move(settings), property.value));
    // The row keeps the switch at its own width where the value cell is
    // wider.
    toolkit::Element holder = toolkit::Element::container(toolkit::ContainerKind::Row);
    holder.children.push_back(std::move(toggle));
    return holder;
}

toolkit::Element slider(const document::Property<float>& property, std::string_view key, float default_value,
                        float minimum, float maximum) {
    AppBinding<float> binding{descriptor(property, key, default_value, std::optional(minimum), std::optional(maximum))};
    return toolkit::Element(std::make_unique<ValueSlider>(std::move(binding)));
}

}  // namespace tv::panels::bound
