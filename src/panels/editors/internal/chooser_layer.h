#pragma once

// What the choosing pop-ups (the enum selector's list, the resolution
// selector) share: the layer they open in and the Escape key that closes it
// without choosing anything.

#include <memory>
#include <string>

#include "toolkit/app.h"
#include "toolkit/element.h"
#include "toolkit/layer.h"

namespace tv::panels {

// A pop-up layer named `name` around `root`: centred over a dimmed window,
// closed by a press outside it.
toolkit::LayerDesc chooser_layer(std::string name, std::unique_ptr<toolkit::Widget> root);

// Closes the layer of the element that `ctx` addresses when `key` is an
// Escape press; returns whether it did. Only the walk over every element is
// answered, so the focused element's copy of the same press closes nothing
// twice.
bool close_on_escape(toolkit::EventContext& ctx, const toolkit::KeyEvent& key);

// The root of a chooser layer whose content is another widget: it shows
// that widget as its only child and closes the layer on Escape.
class EscapeClosingRoot final : public toolkit::Widget {
public:
    explicit EscapeClosingRoot(std::unique_ptr<toolkit::Widget> content) : content_(std::move(content)) {}
    EscapeClosingRoot(const EscapeClosingRoot& other) : content_(other.content_->clone_box()) {}
    EscapeClosingRoot& operator=(const EscapeClosingRoot&) = delete;

    std::unique_ptr<toolkit::Widget> clone_box() const override {
        return std::make_unique<EscapeClosingRoot>(*this);
    }
    std::optional<std::vector<toolkit::Element>> view(const toolkit::UpdateContext&) override;
    bool key(toolkit::EventContext& ctx, const toolkit::KeyEvent& k) override { return close_on_escape(ctx, k); }

private:
    std::unique_ptr<toolkit::Widget> content_;
};

}  // namespace tv::panels
