#pragma once

// While a desktop dialog (a file chooser, the replace question) is open,
// the main window takes no keys or buttons; it may still redraw.
//
// The dialogs block the main loop, so what the user typed or clicked at
// the main window meanwhile is read only after the dialog closed. The gate
// tells those inputs by their time stamps against the times the dialogs
// were open, and keeps presses and typed text out; releases pass, since
// they only end what a press began (a key that was held when the dialog
// opened must not stay held). An input without a time stamp counts as
// happening when it is handled. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "platform/dialogs/file_dialogs.h"
#include "shell/platform_events.h"

namespace tv::shell {

class DialogInputGate {
public:
    void opened(double now);
    void closed(double now);

    // Whether the main window may act on `event`, handled at `now`.
    bool admits(const PlatformEvent& event, double now);

private:
    bool during_dialog(double time, double now) const;

    std::optional<double> open_since_;
    // The latest spans a dialog was open, oldest first.
    std::vector<std::pair<double, double>> spans_;
    // The text of a key press kept out is kept out with it.
    bool dropping_text_ = false;
};

// The dialogs `inner` (none: every dialog is cancelled), telling `gate`
// when each is open by `clock`.
std::unique_ptr<platform::dialogs::FileDialogs> gated_dialogs(std::unique_ptr<platform::dialogs::FileDialogs> inner,
                                                              DialogInputGate& gate, std::function<double()> clock);

}  // namespace tv::shell
