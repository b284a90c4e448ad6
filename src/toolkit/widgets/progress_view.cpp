#include "toolkit/widgets/progress_view.h"

#include "toolkit/app.h"
#include "toolkit/widgets/button.h"
#include "toolkit/widgets/value.h"

namespace tv::toolkit::widgets {

std::optional<ElementSettings> ProgressView::element_settings(const UpdateContext&) const {
    ElementSettings s;
    s.tick.kind = TickSchedule::Kind::EveryFrame;
    s.feedback = false;
    return s;
}

std::optional<std::vector<Element>> ProgressView::view(const UpdateContext& ctx) {
    std::vector<Element> out;
    const auto shown = source_ && *source_ ? (*source_)(ctx.state) : std::nullopt;
    if (!shown) return out;
    Element text = label(shown->first);
    Element bar(std::make_unique<ProgressBar>(track, fill, shown->second));
    Element column = Element::container(ContainerKind::Column);
    for (Element* e : {&text, &bar}) {
        e->preferred_size = Size{width_, 0};
        e->min_size = Size{width_, 0};
        column.children.push_back(std::move(*e));
    }
    out.push_back(std::move(column));
    return out;
}

void ProgressView::tick(EventContext& ctx, double) {
    ctx.apply_effects(emit_message(ctx.address(), std::make_unique<ProgressRefresh>()));
}

}  // namespace tv::toolkit::widgets
