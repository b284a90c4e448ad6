/*
 * Asks the update service whether a newer version exists and, if so, offers its download in a
 * notification. The settings come from a small TOML file and are switched off when the service
 * address is refused. With them enabled, a background thread builds the request address, judges it
 * again, fetches the answer and turns it into an offer. A failure at any step is logged and ends
 * as "no offer", so callers cannot tell it from being up to date.
 */
#include "shell/update_check.h"

#include <toml++/toml.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cerrno>
#include <charconv>
#include <set>
#include <utility>

#include "base/log.h"
#include "base/regular_file.h"
#include "shell/i18n.h"
#include "toolkit/effects.h"

namespace tv::shell {
namespace {

using Json = nlohmann::json;

constexpr auto kOfferShownFor = std::chrono::seconds(60);
// update.toml holds three keys: anything near this size is not one.
constexpr std::uint64_t kMaxUpdateFileSize = 1 << 16;

// Progress goes to standard output; a failure is one line on standard
// error and nothing else.
template <class... Args>
void log_update(fmt::format_string<Args...> format, Args&&... args) {
    base::log_info("[update] {}", fmt::format(format, std::forward<Args>(args)...));
}

template <class... Args>
void log_update_failure(fmt::format_string<Args...> format, Args&&... args) {
    base::log_error("[update] {}", fmt::format(format, std::forward<Args>(args)...));
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\f\v";
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // A non-space character is known to exist here, so find_last_not_of cannot fail.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Host names compare without regard to letter case.
bool is_local_host(std::string_view host) {
    std::string lower(host);
    for (char& c : lower) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    return lower == "localhost" || lower == "127.0.0.1" || lower == "[::1]";
}

// Digits, optionally after one "+", that fit 32 bits.
std::optional<std::uint32_t> version_part(std::string_view part) {
    // "+7" gives 7 and "++7" is refused, since one sign is removed and a second one stops it.
    if (part.starts_with('+')) part.remove_prefix(1);
    if (part.empty() || part.front() == '+' || part.front() == '-') return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part has to be used up: "3-beta" stops after the 3 and is refused. 4294967296 does
    // not fit and fails through the error code.
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;
    return value;
}

struct Answer {
    bool update_available = false;
    std::string version;
    std::optional<std::string> download_url;
};

// The three fields of the answer from an object (other keys skipped) or an
// array of the three in order.
std::expected<Answer, std::string> decode_answer(std::string_view body) {
    // The parser keeps the last of two equal keys; the callback sees each
    // key of the top object first and refuses a second one.
    std::set<std::string> keys;
    std::optional<std::string> duplicate;
    const Json::parser_callback_t note_keys = [&](int depth, Json::parse_event_t event, Json& parsed) {
        // Keys of the top object arrive at depth 1, those of nested objects deeper, so only
        // repeats at the top are noted. This includes keys that are otherwise skipped.
        if (event == Json::parse_event_t::key && depth == 1 && !keys.insert(parsed.get<std::string>()).second) {
            duplicate = parsed.get<std::string>();
        }
        // Returning true keeps the value; the callback only watches. A repeat is reported after
        // parsing, so a body that is also malformed gives the parser's error instead.
        return true;
    };
    Json json;
    try {
        json = Json::parse(body.begin(), body.end(), note_keys);
    } catch (const Json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    if (duplicate) return std::unexpected("duplicate field `" + *duplicate + "`");

    const Json* available = nullptr;
    const Json* version = nullptr;
    const Json* url = nullptr;
    if (json.is_object()) {
        // contains is asked first because at throws for a missing key, and nothing catches
        // exceptions past the parse. The pointers refer into json, which outlives their use.
        const auto field = [&json](const char* key) { return json.contains(key) ? &json.at(key) : nullptr; };
        available = field("update_available");
        version = field("version");
        url = field("download_url");
        if (available == nullptr) return std::unexpected("missing field `update_available`");
        if (version == nullptr) return std::unexpected("missing field `version`");
    } else if (json.is_array() && (json.size() == 2 || json.size() == 3)) {
        available = &json[0];
        version = &json[1];
        if (json.size() == 3) url = &json[2];
    } else {
        return std::unexpected("invalid type: expected an update check answer, found " + std::string(json.type_name()));
    }
    if (!available->is_boolean()) return std::unexpected("invalid type: `update_available` is not a boolean");
    if (!version->is_string()) return std::unexpected("invalid type: `version` is not a string");
    // A null address is treated like an absent one. It is no error yet, because an answer without
    // an update needs no address; read_update_answer asks for it later.
    if (url != nullptr && !url->is_null() && !url->is_string()) {
        return std::unexpected("invalid type: `download_url` is not a string");
    }
    Answer answer{.update_available = available->get<bool>(), .version = version->get<std::string>()};
    if (url != nullptr && url->is_string()) answer.download_url = url->get<std::string>();
    return answer;
}

// A relative address is joined to the service with exactly one added slash: "/dl/a.zip" and
// "dl/a.zip" both end up as the service address followed by "/dl/a.zip".
std::string absolute_download_url(std::string_view url, std::string_view service_url) {
    url = trim(url);
    if (url.starts_with("http://") || url.starts_with("https://")) return std::string(url);
    if (url.starts_with('/')) url.remove_prefix(1);
    return std::string(service_url) + "/" + std::string(url);
}

void announce(const UpdateInfo& info, base::Notifications& notifications) {
    base::Notification notification{
        .text = I18n::text("license.update.available",
                           {{"major", info.major}, {"minor", info.minor}, {"patch", info.patch}}),
        .requested_duration = kOfferShownFor,
        .kind = base::NotificationKind::Info,
    };
    notification.actions.push_back(
        {.label = I18n::text("license.update.download"),
         .effects = std::make_shared<const toolkit::Effects>(toolkit::Effects::open_url(info.download_url))});
    notifications.add(std::move(notification));
}

}  // namespace

std::optional<std::string> refuse_service_url(std::string_view url) {
    bool plain_http = false;
    if (url.starts_with("http://")) {
        plain_http = true;
    } else if (!url.starts_with("https://")) {
        return "the update service address must begin with https://";
    }
    // The host libcurl will contact, not one read here: a user name such as
    // "localhost:x@" in front of another host must not pass for this machine.
    const std::optional<platform::http::UrlTarget> target = platform::http::url_target(url);
    if (!target || target->host.empty()) return "the update service address has no host";
    // The prefix read above and the scheme libcurl would use must agree; otherwise the plain-http
    // rule below could be decided on the wrong scheme.
    if (target->scheme != (plain_http ? "http" : "https")) {
        return "the update service address must begin with https://";
    }
    if (plain_http && !is_local_host(target->host)) {
        return "the update service address must use https (plain http only on this machine)";
    }
    // Both the request path and relative download addresses are appended with their own "/", so a
    // trailing one would double it.
    if (url.ends_with('/')) return "the update service address must not end with /";
    return std::nullopt;
}

UpdateServiceSettings read_update_settings(const std::filesystem::path& file) {
    // Read as settings.toml is: a FIFO or device in its place must not hold
    // up the start (a plain open of a FIFO waits for a writer).
    auto text = base::read_small_regular_file(file, kMaxUpdateFileSize);
    if (!text) {
        // A missing file is the ordinary case of no update service and stays silent; any other
        // failure to read it is logged.
        if (text.error().error_number != ENOENT) {
            log_update_failure("Update check left off: {}", base::open_failure_text(file, text.error()));
        }
        return {};
    }
    UpdateServiceSettings settings;
    try {
        const toml::table table = toml::parse(*text, file.string());
        // value_or also steps in when a key is present with an unsuitable type, so a text for
        // "enabled" counts as false.
        settings.enabled = table["enabled"].value_or(false);
        settings.service_url = table["service_url"].value_or(std::string());
        settings.channel = table["channel"].value_or(std::string(kDefaultUpdateChannel));
    } catch (const toml::parse_error& failure) {
        log_update_failure("Update check left off: {} cannot be read: {}", file.string(), failure.description());
        return {};
    }
    // Disabled settings are returned before the address is judged, so an empty or odd address
    // there causes no log line.
    if (!settings.enabled) return settings;
    if (std::optional<std::string> refused = refuse_service_url(settings.service_url)) {
        log_update_failure("Update check left off: {}", *refused);
        // The other values are kept; clearing this one is enough, because UpdateCheckThread then
        // starts no thread.
        settings.enabled = false;
    }
    return settings;
}

// 404 gives "404 Not Found"; a code not in the table still shows its number, as in "299 <unknown
// status code>".
std::string status_text(long status) {
    struct Phrase {
        long status;
        std::string_view text;
    };
    static constexpr std::array<Phrase, 40> kPhrases = {{
        {100, "Continue"},
        {101, "Switching Protocols"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {418, "I'm a teapot"},
        {422, "Unprocessable Entity"},
        {429, "Too Many Requests"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {511, "Network Authentication Required"},
    }};
    for (const Phrase& phrase : kPhrases) {
        if (phrase.status == status) return std::to_string(status) + " " + std::string(phrase.text);
    }
    return std::to_string(status) + " <unknown status code>";
}

// Has three outcomes: an error for an unusable answer, an empty optional when there is no update,
// and the offer. The version and address are looked at only when an update is announced, so an
// up-to-date answer may carry any version text.
std::expected<std::optional<UpdateInfo>, std::string> read_update_answer(std::string_view body,
                                                                         std::string_view service_url) {
    auto answer = decode_answer(body);
    if (!answer) return std::unexpected(std::move(answer.error()));
    if (!answer->update_available) return std::optional<UpdateInfo>();
    const std::string& version = answer->version;
    std::array<std::uint32_t, 3> numbers{};
    std::string_view rest = trim(version);
    for (std::size_t i = 0; i < numbers.size(); ++i) {
        const std::size_t dot = rest.find('.');
        const bool last = i + 1 == numbers.size();
        if ((dot == std::string_view::npos) != last)
            return std::unexpected("Invalid version format: '" + version + "'");
        // For the last part dot is npos, and substr then takes all that remains.
        const std::optional<std::uint32_t> part = version_part(rest.substr(0, dot));
        if (!part) return std::unexpected("Invalid version: '" + version + "'");
        numbers[i] = *part;
        if (!last) rest = rest.substr(dot + 1);
    }
    if (!answer->download_url) return std::unexpected("Missing download URL for available update '" + version + "'");
    return UpdateInfo{.download_url = absolute_download_url(*answer->download_url, service_url),
                      .major = numbers[0],
                      .minor = numbers[1],
                      .patch = numbers[2]};
}

std::optional<UpdateInfo> check_for_update(const UpdateServiceSettings& settings, const base::Product& product,
                                           const platform::http::GetOptions& options) {
    log_update("Checking for update product={} channel={} current={}.{}.{}", product.codename, settings.channel,
               product.version_major, product.version_minor, product.version_patch);
    // The running version is only sent along. Whether the offered one is newer is the service's
    // decision; the numbers are not compared here.
    const std::string url = fmt::format("{}/api/artifacts/{}/{}/update-check?current_version={}.{}.{}",
                                        settings.service_url, product.codename, settings.channel, product.version_major,
                                        product.version_minor, product.version_patch);
    const auto fail = [](std::string_view reason) {
        log_update_failure("Update check failed: {}", reason);
        return std::nullopt;
    };
    // The address asked for, judged as a whole: what the service address
    // became with the path appended is what is contacted.
    if (std::optional<std::string> refused = refuse_service_url(url)) return fail(*refused);
    auto response = platform::http::get(url, options);
    if (!response) return fail(response.error());
    // Only 2xx answers are read; a redirect status that reaches this point counts as a failure.
    if (response->status < 200 || response->status > 299) {
        return fail("Update check failed with status " + status_text(response->status));
    }
    // The service address goes along because the answer may give the download as a path relative
    // to it.
    auto offer = read_update_answer(response->body, settings.service_url);
    if (!offer) return fail(offer.error());
    // The outer value says the answer was readable, the inner one whether it holds an offer.
    if (!*offer) {
        log_update("Already up to date");
        return std::nullopt;
    }
    const UpdateInfo& info = **offer;
    log_update("Update available: {}.{}.{} url={}", info.major, info.minor, info.patch, info.download_url);
    return *offer;
}

// With null notifications the check still runs, logs and returns the offer; only the announcement
// is left out.
std::optional<UpdateInfo> run_update_check(const UpdateServiceSettings& settings, const base::Product& product,
                                           base::Notifications* notifications,
                                           const platform::http::GetOptions& options) {
    log_update("Running background update check");
    std::optional<UpdateInfo> offer = check_for_update(settings, product, options);
    if (offer) {
        log_update("Update available: {}.{}.{}", offer->major, offer->minor, offer->patch);
        if (notifications != nullptr) announce(*offer, *notifications);
    }
    log_update("Background update check complete");
    return offer;
}

UpdateCheckThread::UpdateCheckThread(UpdateServiceSettings settings, const base::Product& product,
                                     base::Notifications notifications) {
    // Leaves thread_ without a thread, so nothing is contacted.
    if (!settings.enabled) return;
    // The captures are held by value, so the thread does not refer to the constructor's parameters
    // after it returns. The lambda is mutable because run_update_check takes a non-const pointer
    // to its notifications. The stop token is handed on to the HTTP request, so a stop asked of
    // the thread can reach a transfer under way.
    thread_ = std::jthread([settings = std::move(settings), product, notifications](std::stop_token stop) mutable {
        (void)run_update_check(settings, product, &notifications, {.stop = std::move(stop)});
    });
}

}  // namespace tv::shell
