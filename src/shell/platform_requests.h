#pragma once

// Carrying out the platform requests of widget effects: file dialogs whose
// answers return as queued messages, copying a file to a folder the user
// picks, and opening links. Main thread only; dialogs block until closed.

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/dialogs/file_dialogs.h"
#include "toolkit/effects.h"
#include "toolkit/message_queue.h"

namespace tv::shell {

struct DesktopServices {
    // Null: every dialog counts as cancelled (no display).
    platform::dialogs::FileDialogs* dialogs = nullptr;
    // Opens a web link; other links never reach it.
    std::function<void(std::string_view url)> open_url;
};

// The texts the file dialogs show, in the UI language of the moment.
platform::dialogs::DialogTexts dialog_texts();

// The filters of an open dialog for `extensions`: "All supported files"
// (in the UI language) first when there are two or more, then one per
// extension named by it.
std::vector<platform::dialogs::FileFilter> open_filters(const std::vector<std::string>& extensions);

// `chosen` with the extension `extension` (without the dot): kept when its
// extension is exactly that (case-sensitive), else replaced or added
// ("a.obj" and "a" give "a.tv3"; ".tv3" gives ".tv3.tv3").
std::filesystem::path with_required_extension(const std::filesystem::path& chosen, std::string_view extension);

// Runs each request in order and empties the list. Dialog answers are
// queued as the request's callback makes them, waiting for the queue's
// lock so that none is lost.
void run_platform_requests(std::vector<toolkit::PlatformRequest>& requests, toolkit::MessageQueue& queue,
                           DesktopServices& desktop);

}  // namespace tv::shell
