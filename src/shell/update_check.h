#pragma once

// The update check: once per start, when the user has turned it on, a
// background thread asks the update service whether a newer release
// exists. An offer is logged and announced as a notification whose
// "Download" button opens the download page; every failure is one log
// line and nothing else.
//
// The service is configured in <config folder>/update.toml:
//
//   enabled = true                          # off when missing
//   service_url = "https://updates.example.org"
//   channel = "stable"
//
// The address must be https; plain http is accepted only for this machine
// (localhost, 127.0.0.1, [::1]).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <thread>

#include "base/notifications.h"
#include "base/product.h"
#include "platform/http/http_client.h"

namespace tv::shell {

inline constexpr std::string_view kUpdateSettingsFileName = "update.toml";
inline constexpr std::string_view kDefaultUpdateChannel = "stable";

struct UpdateServiceSettings {
    bool enabled = false;
    std::string service_url;  // without a trailing "/"
    std::string channel{kDefaultUpdateChannel};
};

// The settings in `file`. A missing file leaves the check off; a file that
// cannot be read or parsed, or whose address is refused, also leaves it off
// and says why on one log line.
UpdateServiceSettings read_update_settings(const std::filesystem::path& file);

// Nothing when `url` may serve the update check, else why not.
std::optional<std::string> refuse_service_url(std::string_view url);

struct UpdateInfo {
    std::string download_url;  // absolute
    std::uint32_t major = 0;
    std::uint32_t minor = 0;
    std::uint32_t patch = 0;

    bool operator==(const UpdateInfo&) const = default;
};

// The answer's body decoded: the offer, or nothing when the service says
// the program is up to date, or the failure's text.
std::expected<std::optional<UpdateInfo>, std::string> read_update_answer(std::string_view body,
                                                                         std::string_view service_url);

// "404 Not Found"; "<unknown status code>" in place of an unknown phrase.
std::string status_text(long status);

// Asks the service once and waits for the answer (bounded by `options`).
// Logs what happened as "[update] ..." lines on standard error.
std::optional<UpdateInfo> check_for_update(const UpdateServiceSettings& settings, const base::Product& product,
                                           const platform::http::GetOptions& options = {});

// The thread's body: the check, then the notification of an offer (when a
// list is given). Returns the offer.
std::optional<UpdateInfo> run_update_check(const UpdateServiceSettings& settings, const base::Product& product,
                                           base::Notifications* notifications,
                                           const platform::http::GetOptions& options = {});

// The background check of one run: started when the settings turn it on,
// stopped and joined when destroyed (an unfinished request is abandoned).
class UpdateCheckThread {
public:
    UpdateCheckThread(UpdateServiceSettings settings, const base::Product& product, base::Notifications notifications);

private:
    std::jthread thread_;
};

}  // namespace tv::shell
