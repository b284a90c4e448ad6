#pragma once

// A stand-in for the desktop's dialogs: records every call and answers
// from a script, so the code that asks can be tested without a display.

#include <deque>
#include <functional>
#include <variant>

#include "platform/dialogs/file_dialogs.h"

namespace tv::platform::dialogs {

class ScriptedDialogs final : public FileDialogs {
public:
    using Call = std::variant<OpenOptions, SaveOptions, FolderOptions, std::filesystem::path /*overwrite question*/>;

    // Answers, taken in order per kind; an empty script cancels.
    std::deque<std::vector<std::filesystem::path>> open_answers;
    std::deque<std::optional<std::filesystem::path>> save_answers;
    std::deque<std::optional<std::filesystem::path>> folder_answers;
    std::deque<bool> overwrite_answers;
    // Every call, in order.
    std::vector<Call> calls;
    // Runs at the start of every call (to look at the world mid-dialog).
    std::function<void()> on_call;

    std::vector<std::filesystem::path> open_files(const OpenOptions& options) override {
        return answer(options, open_answers, std::vector<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> save_file(const SaveOptions& options) override {
        return answer(options, save_answers, std::optional<std::filesystem::path>{});
    }
    std::optional<std::filesystem::path> pick_folder(const FolderOptions& options) override {
        return answer(options, folder_answers, std::optional<std::filesystem::path>{});
    }
    bool confirm_overwrite(const std::filesystem::path& path) override {
        return answer(path, overwrite_answers, false);
    }

private:
    template <class Options, class Answer>
    Answer answer(const Options& options, std::deque<Answer>& script, Answer cancelled) {
        calls.emplace_back(options);
        if (on_call) on_call();
        if (script.empty()) return cancelled;
        Answer next = std::move(script.front());
        script.pop_front();
        return next;
    }
};

}  // namespace tv::platform::dialogs
