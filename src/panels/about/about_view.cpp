/*
 * Builds the about view and the two long texts it opens, each as a modal layer made by modal_layer
 * around a widget in a fixed_frame. open_about_modal returns an effect that pushes the layer;
 * AboutView::view then fills it with the product's name, version and build and a column of
 * buttons. The notice and licenses buttons carry effects that push a TextModal, which reads its
 * embedded asset when its own view runs. The widgets here keep nothing but their constructor
 * arguments, so a view is built anew from the context, the product data and the assets.
 */
#include "panels/about/internal/about_view.h"

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

#include "appstate/app_state.h"
#include "base/assets.h"
#include "panels/blocks/internal/buttons.h"
#include "panels/blocks/internal/rows.h"
#include "panels/blocks/internal/text_labels.h"
#include "panels/editors/internal/chooser_layer.h"
#include "panels/panel_texts.h"
#include "toolkit/app.h"
#include "toolkit/widgets/basic.h"
#include "toolkit/widgets/scroll_view.h"
#include "toolkit/widgets/text_block.h"
#include "toolkit/widgets/value.h"

namespace tv::panels {
namespace {

namespace w = toolkit::widgets;
using toolkit::Element;

// The names in %{...} must match the keys that about_version_text passes; the same holds for
// kBuild and about_build_text.
constexpr PanelText kVersion{"splash.about.version", "Version %{major}.%{minor}.%{patch}"};
constexpr PanelText kBuild{"splash.about.build", "Build: %{date}"};
constexpr PanelText kWebsite{"splash.about.buttons.website", "Website"};
constexpr PanelText kDiscord{"splash.about.buttons.discord", "Discord"};
constexpr PanelText kNoticeButton{"splash.about.buttons.reverse_engineering_notice", "Reverse Engineering Notice"};
constexpr PanelText kLicensesButton{"splash.oss_license.button", "Open Source Licenses"};

// The maker's website and chat invitation. The maker has given none, so
// their buttons are not shown; an address here brings its button back.
constexpr std::string_view kWebsiteAddress = "";
constexpr std::string_view kDiscordAddress = "";

// Both asset names are used twice: by the text's modal and by the function near the end that
// returns the same text.
constexpr std::string_view kNoticesAsset = "oss_notices.txt";
constexpr std::string_view kNoticeAsset = "notice.txt";

constexpr toolkit::Color kModalBackdrop = 0x7F000000u;
constexpr toolkit::Size kAboutSize{300 * toolkit::kPixel, 240 * toolkit::kPixel};
constexpr toolkit::Size kTextModalSize{800 * toolkit::kPixel, 600 * toolkit::kPixel};
constexpr toolkit::Length kAboutScrollFade = 16 * toolkit::kPixel;

// A modal layer over a half-dark window, closed by a press outside it or
// by Escape.
toolkit::LayerDesc modal_layer(std::string name, std::unique_ptr<toolkit::Widget> content) {
    toolkit::LayerDesc desc;
    desc.name = std::move(name);
    desc.root = std::make_unique<EscapeClosingRoot>(std::move(content));
    desc.placement = toolkit::Placement::Centred;
    desc.backdrop = true;
    desc.backdrop_color = kModalBackdrop;
    desc.blocking = toolkit::PointerBlocking::CloseOnOutsidePress;
    return desc;
}

Element fixed_frame(toolkit::Size size, Element content) {
    std::vector<Element> children;
    children.push_back(std::move(content));
    Element frame = w::frame({2, 0, {}}, {0, 256}, std::move(children));
    // The size is both the least and the preferred one, but content that asks for more can still
    // widen the frame, which is why TextModal caps its text.
    frame.min_size = frame.preferred_size = size;
    return frame;
}

Element centred_line(std::string text, TextLook look) {
    // `look` is a copy and its alignment is overwritten, so callers leave align_h out. Expanding
    // along the width gives the text room to be centred in.
    look.align_h = 1;
    Element label = text_label(text, look);
    label.expand[0] = true;
    return label;
}

// An empty column that takes up spare room. AboutView::view puts one above and one below the place
// of the website and chat buttons, which parts the product lines from the lower buttons.
Element about_spacer() {
    Element e = Element::container(toolkit::ContainerKind::Column);
    e.expand[0] = e.expand[1] = true;
    return e;
}

// Holds its child to a preferred width of at most `cap`: a wrapped text
// asks for the width of its longest line, which would widen the frame.
class WidthCap final : public toolkit::Widget {
public:
    explicit WidthCap(toolkit::Length cap) : cap_(cap) {}
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<WidthCap>(*this); }
    void layout_children(const toolkit::LayoutContext& ctx, Element& self, int axis, bool distribute) override {
        // The base class measures first, as the cap works on its result. Only the preferred width
        // is lowered, and only when not distributing: with a cap of 800, 2000 becomes 800 and 500
        // stays.
        toolkit::Widget::layout_children(ctx, self, axis, distribute);
        if (!distribute && axis == 0) self.measured_pref.w = std::min(self.measured_pref.w, cap_);
    }

private:
    toolkit::Length cap_;
};

// One long embedded text, scrolled inside a fixed-size frame.
class TextModal final : public toolkit::Widget {
public:
    TextModal(std::string_view asset_name, std::string_view id) : asset_name_(asset_name), id_(id) {}
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<TextModal>(*this); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override {
        return w::modal_settings();
    }
    std::optional<std::vector<Element>> view(const toolkit::UpdateContext&) override {
        // A missing asset shows an empty text instead of failing.
        Element text(std::make_unique<w::Paragraph>(base::asset(asset_name_).value_or(""), true));
        text.expand[0] = true;
        // The cap equals the frame's width, so changing kTextModalSize moves both.
        Element capped(std::make_unique<WidthCap>(kTextModalSize.w));
        capped.expand[0] = true;
        capped.children.push_back(std::move(text));
        Element scroll(std::make_unique<w::ScrollView>(true, kAboutScrollFade));
        scroll.expand[0] = scroll.expand[1] = true;
        scroll.children.push_back(std::move(capped));
        std::vector<Element> out;
        // The plain id goes to the scroll view and the frame gets a suffix, as in "notice_text"
        // and "notice_text.frame".
        out.push_back(fixed_frame(kTextModalSize, std::move(scroll).with_id(id_)).with_id(std::string(id_) + ".frame"));
        return out;
    }

private:
    // A view, not a copy, like id_ below: the characters must outlive the widget and its clones.
    // The callers here pass constants and literals.
    std::string_view asset_name_;
    std::string_view id_;
};

class AboutView final : public toolkit::Widget {
public:
    std::unique_ptr<toolkit::Widget> clone_box() const override { return std::make_unique<AboutView>(); }
    std::optional<toolkit::ElementSettings> element_settings(const toolkit::UpdateContext&) const override {
        return w::modal_settings();
    }
    std::optional<std::vector<Element>> view(const toolkit::UpdateContext& ctx) override;
};

// The about view's texts, those of the buttons shown only when shown.
std::vector<PanelText> about_texts() {
    // one_language is given this list to settle the view's language, so a text added to the view
    // belongs here too. The conditions must match those in AboutView::view, or a button that is
    // not shown could decide the language.
    std::vector<PanelText> out{kVersion, kBuild, kNoticeButton, kLicensesButton};
    if (!kWebsiteAddress.empty()) out.push_back(kWebsite);
    if (!kDiscordAddress.empty()) out.push_back(kDiscord);
    return out;
}

std::optional<std::vector<Element>> AboutView::view(const toolkit::UpdateContext& ctx) {
    // The catalog gives the notice button no Japanese or Chinese text: the
    // view then reads English whole rather than in two languages.
    const appstate::Translate translate = one_language(translate_of(ctx), about_texts());
    const base::Product& product = base::product();
    Element column = stack_of(toolkit::ContainerKind::Column, {0, 128});
    column.expand[0] = column.expand[1] = true;
    column.children.push_back(centred_line(std::string(product.display_name), {.color_level = 3, .font_style = 3}));
    column.children.push_back(centred_line(about_version_text(translate, product), {.color_level = 2, .font_style = 1})
                                  .with_id("about_version"));
    column.children.push_back(
        centred_line(about_build_text(translate, product), {.color_level = 2, .font_style = 1}).with_id("about_build"));
    column.children.push_back(about_spacer());
    if (!kWebsiteAddress.empty()) {
        column.children.push_back(
            Button::make(translated(translate, kWebsite), toolkit::Effects::open_url(std::string(kWebsiteAddress))));
    }
    if (!kDiscordAddress.empty()) {
        column.children.push_back(
            Button::make(translated(translate, kDiscord), toolkit::Effects::open_url(std::string(kDiscordAddress))));
    }
    column.children.push_back(about_spacer());
    // The layer is described while the view is built, not at the press, but its asset is read only
    // in TextModal::view.
    column.children.push_back(
        Button::make(translated(translate, kNoticeButton),
                     toolkit::Effects::push_layer(
                         modal_layer("notice_modal", std::make_unique<TextModal>(kNoticeAsset, "notice_text"))))
            .with_id("about_notice_button"));
    column.children.push_back(
        Button::make_alt(translated(translate, kLicensesButton),
                         toolkit::Effects::push_layer(modal_layer(
                             "oss_license_modal", std::make_unique<TextModal>(kNoticesAsset, "oss_license_text"))))
            .with_id("about_licenses_button"));
    std::vector<Element> out;
    out.push_back(fixed_frame(kAboutSize, std::move(column)).with_id("about_view"));
    return out;
}

}  // namespace

// Product version 1, 4, 2 reads "Version 1.4.2" in English. The parts are matched by name, so a
// translation can place them in another order.
std::string about_version_text(const appstate::Translate& translate, const base::Product& product) {
    const std::array<std::pair<std::string_view, std::string>, 3> values{{
        {"major", std::to_string(product.version_major)},
        {"minor", std::to_string(product.version_minor)},
        {"patch", std::to_string(product.version_patch)},
    }};
    return translated(translate, kVersion, values);
}

std::string about_build_text(const appstate::Translate& translate, const base::Product& product) {
    // The build date goes in as the product data spells it, without parsing or formatting.
    const std::array<std::pair<std::string_view, std::string>, 1> values{{{"date", std::string(product.build_date)}}};
    return translated(translate, kBuild, values);
}

// An empty result means that the asset is missing or itself empty.
std::string_view open_source_notices_text() { return base::asset(kNoticesAsset).value_or(""); }
std::string_view maker_notice_text() { return base::asset(kNoticeAsset).value_or(""); }

toolkit::LayerDesc about_modal_layer() { return modal_layer("about_modal", std::make_unique<AboutView>()); }

toolkit::Effects open_about_modal() { return toolkit::Effects::push_layer(about_modal_layer()); }

}  // namespace tv::panels
