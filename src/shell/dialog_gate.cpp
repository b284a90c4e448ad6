/*
 * Keeps key, button and pointer presses made while a file dialog was up from reaching the
 * application once the dialog has gone. The wrapper from gated_dialogs reports the start and end
 * of each dialog to a DialogInputGate, which remembers them as time spans; admits then judges an
 * event by when it happened, not by when it is read. The wrapper's clock, the event times and
 * `now` must therefore share one time base, and the gate must outlive the wrapper, which holds a
 * reference to it.
 */
#include "shell/internal/dialog_gate.h"

#include <functional>
#include <utility>

namespace tv::shell {
namespace {

namespace dialogs = platform::dialogs;

// More spans than dialogs one request asks in a row (a save, then the
// replace question): older inputs were read long ago.
constexpr std::size_t kKeptSpans = 4;

// When `event` happened (0: not known), and whether it presses something.
struct InputMoment {
    double time = 0;
    bool press = false;
};

std::optional<InputMoment> key_or_button(const PlatformEvent& event) {
    if (const auto* key = std::get_if<KeyInput>(&event)) return InputMoment{key->time, key->released == 0};
    if (const auto* button = std::get_if<ButtonInput>(&event)) return InputMoment{button->time, button->released == 0};
    if (const auto* pointer = std::get_if<PointerInput>(&event)) {
        return InputMoment{pointer->time, pointer->phase == PointerPhase::Down};
    }
    return std::nullopt;
}

class GatedDialogs final : public dialogs::FileDialogs {
public:
    GatedDialogs(std::unique_ptr<dialogs::FileDialogs> inner, DialogInputGate& gate, std::function<double()> clock)
        : inner_(std::move(inner)), gate_(gate), clock_(std::move(clock)) {}

    std::vector<std::filesystem::path> open_files(const dialogs::OpenOptions& options) override {
        return run([&] { return inner_->open_files(options); }, std::vector<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> save_file(const dialogs::SaveOptions& options) override {
        return run([&] { return inner_->save_file(options); }, std::optional<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> pick_folder(const dialogs::FolderOptions& options) override {
        return run([&] { return inner_->pick_folder(options); }, std::optional<std::filesystem::path>{});
    }
    bool confirm_overwrite(const std::filesystem::path& path) override {
        return run([&] { return inner_->confirm_overwrite(path); }, false);
    }

private:
    template <class Ask, class Answer>
    Answer run(Ask ask, Answer cancelled) {
        // Without an inner implementation the request ends as if the user had cancelled, and the
        // gate records no span.
        if (!inner_) return cancelled;
        gate_.opened(clock_());
        Answer answer = ask();
        gate_.closed(clock_());
        return answer;
    }

    std::unique_ptr<dialogs::FileDialogs> inner_;
    DialogInputGate& gate_;
    std::function<double()> clock_;
};

}  // namespace

void DialogInputGate::opened(double now) {
    // A second call before closed keeps the earlier start, so the span covers the whole stretch.
    if (!open_since_) open_since_ = now;
}

void DialogInputGate::closed(double now) {
    if (!open_since_) return;
    spans_.emplace_back(*std::exchange(open_since_, std::nullopt), now);
    if (spans_.size() > kKeptSpans) spans_.erase(spans_.begin());
}

bool DialogInputGate::during_dialog(double time, double now) const {
    // An event without a time is judged by the moment it is read. With a span from 10 to 14, a
    // press timed 12 but read at 15 is inside, while an untimed one read at 15 is not; both ends
    // count as inside.
    const double at = time > 0 ? time : now;
    if (open_since_ && at >= *open_since_) return true;
    for (const auto& [from, to] : spans_) {
        if (at >= from && at <= to) return true;
    }
    return false;
}

bool DialogInputGate::admits(const PlatformEvent& event, double now) {
    if (std::holds_alternative<TextInput>(event)) return !dropping_text_;
    const std::optional<InputMoment> moment = key_or_button(event);
    // Releases and moves pass even during a dialog, so a key held since before it opened does not
    // stay down for the application.
    if (!moment || !moment->press) return true;
    const bool kept_out = during_dialog(moment->time, now);
    // Text carries no time that is looked at here, so it shares the fate of the latest key press;
    // pointer and button presses leave the flag alone.
    if (std::holds_alternative<KeyInput>(event)) dropping_text_ = kept_out;
    return !kept_out;
}

std::unique_ptr<dialogs::FileDialogs> gated_dialogs(std::unique_ptr<dialogs::FileDialogs> inner,
                                                    DialogInputGate& gate, std::function<double()> clock) {
    return std::make_unique<GatedDialogs>(std::move(inner), gate, std::move(clock));
}

}  // namespace tv::shell
