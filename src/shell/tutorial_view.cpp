/*
 * Shows the bundled tutorial pages in a web view and takes the view down again from the caller's
 * loop. Opening checks that the start page exists, then hands the engine callbacks that serve
 * pages from the assets, keep foreign addresses out of the view and note a wish to close. Those
 * callbacks only raise a shared flag; upkeep, which has to be called regularly, pumps the engine's
 * events, sees the flag, destroys the view and then tells the opener.
 */
#include "shell/internal/tutorial_view.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

#include "base/assets.h"
#include "platform/dialogs/desktop.h"
#include "shell/i18n.h"

namespace tv::shell {
namespace {

namespace webview = platform::webview;

// The scheme in front has to equal kAssetScheme, because tutorial_navigation_policy lets only that
// scheme load in the view.
constexpr std::string_view kAssetUrlPrefix = "obx-asset://assets/";
constexpr std::string_view kInvalidPath = "invalid asset path";
constexpr std::string_view kNotFound = "asset not found";

// The last component's extension: the text after its last ".", where a
// leading "." does not count.
std::string_view extension_of(std::string_view file_name) {
    // The folders are cut off first, so a dot in one of them is not taken for an extension:
    // "v1.2/readme" gives nothing, "v1.2/a.tar.gz" gives "gz".
    const std::size_t slash = file_name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? file_name : file_name.substr(slash + 1);
    const std::size_t dot = last.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return last.substr(dot + 1);
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Ranges of different length are unequal. The casts matter: std::tolower is undefined for a
    // negative char, which bytes above 127 can be.
    return std::ranges::equal(a, b, [](char x, char y) {
        return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
    });
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equal_ignoring_case(text.substr(0, prefix.size()), prefix);
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" becomes "A"; a "%" without two hexadecimal digits stays as written.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // One pass only, and decoded characters are not looked at again: "%2541" becomes "%41",
        // not "A". The bound keeps both digits inside the text, so a trailing "%4" is copied as it
        // stands.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// The URL's path without its query or fragment; the host part is skipped.
std::string_view url_path(std::string_view url) {
    const std::size_t scheme_end = url.find("://");
    std::string_view rest = scheme_end == std::string_view::npos ? url : url.substr(scheme_end + 3);
    const std::size_t path_start = rest.find('/');
    if (path_start == std::string_view::npos) return "/";
    rest = rest.substr(path_start);
    return rest.substr(0, rest.find_first_of("?#"));
}

// Every component a plain name: not empty, not beginning with "." (which
// covers "." and ".."), and no NUL or backslash that another layer might
// read as a separator or an end.
bool is_plain_relative_path(std::string_view path) {
    if (path.empty()) return false;
    std::size_t start = 0;
    while (true) {
        // With no further slash, find returns npos and min turns that into the end of the path. A
        // trailing slash leaves an empty last part, so "ja/" is refused.
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view part = path.substr(start, end - start);
        if (part.empty() || part.front() == '.') return false;
        if (part.find('\0') != std::string_view::npos || part.find('\\') != std::string_view::npos) return false;
        if (end == path.size()) return true;
        start = end + 1;
    }
}

webview::SchemeResponse error_answer(int status, std::string_view body) {
    return {.status = status, .content_type = "text/plain", .body = body};
}

struct MimeRow {
    std::string_view extension;
    std::string_view type;
};

// Extensions are written without the dot; their case does not matter to mime_type_for. The count
// in the type has to follow the rows.
constexpr std::array<MimeRow, 22> kMimeTypes = {{
    {"css", "text/css"},          {"gif", "image/gif"},         {"htm", "text/html"},     {"html", "text/html"},
    {"ico", "image/x-icon"},      {"jpeg", "image/jpeg"},       {"jpg", "image/jpeg"},    {"js", "text/javascript"},
    {"json", "application/json"}, {"mjs", "text/javascript"},   {"mp4", "video/mp4"},     {"otf", "font/otf"},
    {"pdf", "application/pdf"},   {"png", "image/png"},         {"svg", "image/svg+xml"}, {"ttf", "font/ttf"},
    {"txt", "text/plain"},        {"wasm", "application/wasm"}, {"webm", "video/webm"},   {"webp", "image/webp"},
    {"woff", "font/woff"},        {"woff2", "font/woff2"},
}};

// Gives pages obxWebView.close(), which posts a message to the host. The posted text must equal
// kWebViewCloseMessage, which the handler in open compares it with, or the call does nothing. The
// property is frozen, so page scripts cannot replace it.
constexpr std::string_view kCloseScript = R"js(Object.defineProperty(window, "obxWebView", {
  value: Object.freeze({ close: function () { window.ipc.postMessage("__obx_webview_close__"); } }),
  configurable: false,
  writable: false,
});)js";

// Stops Ctrl or Cmd with the wheel, the zoom keys and pinch gestures. The wheel listener is
// declared non-passive because preventDefault has no effect in a passive one; capture lets it run
// before the page's own handlers.
constexpr std::string_view kNoZoomScript = R"js((function () {
  const stop = function (event) { event.preventDefault(); };
  window.addEventListener("wheel", function (event) {
    if (event.ctrlKey || event.metaKey) event.preventDefault();
  }, { capture: true, passive: false });
  window.addEventListener("keydown", function (event) {
    if ((event.ctrlKey || event.metaKey) && ["+", "-", "=", "0"].includes(event.key)) event.preventDefault();
  }, { capture: true });
  for (const name of ["gesturestart", "gesturechange", "gestureend"]) {
    window.addEventListener(name, stop, { capture: true, passive: false });
  }
})();)js";

}  // namespace

// Escapes everything but slashes, letters and digits, so "ja/index.html" ends in "ja/index%2Ehtml"
// ('.' is 0x2E). serve_site_asset decodes it back to the asset's name.
std::string asset_url(std::string_view site_path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string url(kAssetUrlPrefix);
    for (const char c : site_path) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || std::isalnum(byte) != 0) {
            url.push_back(c);
        } else {
            url.push_back('%');
            url.push_back(kHex[byte >> 4]);
            url.push_back(kHex[byte & 0xF]);
        }
    }
    return url;
}

std::string_view mime_type_for(std::string_view file_name) {
    const std::string_view extension = extension_of(file_name);
    for (const MimeRow& row : kMimeTypes) {
        if (!extension.empty() && equal_ignoring_case(row.extension, extension)) return row.type;
    }
    return "application/octet-stream";
}

// The query is cut before decoding, so an escaped "?" stays part of the name. The name is checked
// after decoding, so "%2E%2E/x" is judged as "../x" and answered with 400.
webview::SchemeResponse serve_site_asset(std::string_view url, const AssetLookup& lookup) {
    std::string_view path = url_path(url);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    const std::string name = percent_decode(path);
    if (!is_plain_relative_path(name)) return error_answer(400, kInvalidPath);
    const std::optional<std::string_view> bytes = lookup(name);
    // An asset with no bytes counts as missing, the same rule open applies to the start page.
    if (!bytes || bytes->empty()) return error_answer(404, kNotFound);
    return {.status = 200, .content_type = std::string(mime_type_for(name)), .body = *bytes};
}

// Everything outside the asset scheme is refused in the view. Web links are passed to the browser
// first; other addresses are dropped without a word.
webview::NavigationDecision tutorial_navigation_policy(std::string_view url,
                                                       const std::function<void(std::string_view)>& open_in_browser) {
    if (starts_with_ignoring_case(url, std::string(kAssetScheme) + ":")) return webview::NavigationDecision::Allow;
    if (platform::dialogs::is_web_link(url) && open_in_browser) open_in_browser(url);
    return webview::NavigationDecision::Refuse;
}

// Matches by prefix, so "ja-JP" gets the Japanese pages too. Any other locale falls back to the
// page at the site's root.
std::string tutorial_start_page(std::string_view locale) {
    const std::string site(kTutorialSite);
    if (locale.starts_with("ja")) return site + "ja/index.html";
    if (locale.starts_with("zh")) return site + "zh/index.html";
    return site + "index.html";
}

std::string error_text(const TutorialError& error) {
    if (error.kind == TutorialError::Kind::PagesMissing) {
        return "bundled web site was not found: " + std::string(kTutorialSite);
    }
    return webview::error_text(error.web_view);
}

std::string tutorial_failure_notice(const TutorialError& error) {
    std::string reason;
    if (error.kind == TutorialError::Kind::PagesMissing) {
        reason = I18n::text("tutorial.reasons.pages_missing");
    } else if (error.web_view.kind == webview::WebViewErrorKind::NotInstalled) {
        reason = I18n::text("tutorial.reasons.not_installed");
    } else if (error.web_view.kind == webview::WebViewErrorKind::NoDisplay) {
        reason = I18n::text("tutorial.reasons.no_display");
    } else {
        reason = error.web_view.detail;  // the engine's own words
    }
    return I18n::text("tutorial.notifications.unavailable", {{"reason", reason}});
}

const std::vector<std::string>& tutorial_page_scripts() {
    static const std::vector<std::string> scripts = {std::string(kCloseScript), std::string(kNoZoomScript)};
    return scripts;
}

TutorialViewer::TutorialViewer(WebViewOpener opener)
    : opener_(std::move(opener)),
      assets_(base::asset),
      browser_([](std::string_view url) { (void)platform::dialogs::open_url(url); }) {}

std::expected<void, TutorialError> TutorialViewer::open(std::string_view locale, std::function<void()> on_close,
                                                        std::uint64_t parent) {
    // With a view already open this succeeds without doing anything: the new locale is not applied
    // and the new on_close is never called.
    if (view_) return {};
    const std::string start_page = tutorial_start_page(locale);
    // Checked before a window exists, so missing pages come back as an error instead of a window
    // showing the 404 text.
    const std::optional<std::string_view> page = assets_(start_page);
    if (!page || page->empty()) return std::unexpected(TutorialError{.kind = TutorialError::Kind::PagesMissing});

    // Each callback holds its own share of the flag and copies of assets_ and browser_, not a
    // pointer to the viewer, so a late callback still finds valid data. Setting a flag, rather
    // than closing here, avoids destroying the view from inside one of its own callbacks.
    auto close_flag = std::make_shared<std::atomic<bool>>(false);
    webview::WebViewOptions options{
        .title = I18n::text("tutorial.window_title"),
        .width = 1000,
        .height = 600,
        .parent_x11_window = parent,
        .start_url = asset_url(start_page),
        .scheme = std::string(kAssetScheme),
        .serve = [assets = assets_](std::string_view url) { return serve_site_asset(url, assets); },
        .navigate = [browser = browser_](std::string_view url) { return tutorial_navigation_policy(url, browser); },
        .on_message =
            [close_flag](std::string_view text) {
                if (text == kWebViewCloseMessage) close_flag->store(true);
            },
        .on_close_request = [close_flag] { close_flag->store(true); },
        .document_start_scripts = tutorial_page_scripts(),
    };
    auto opened = opener_(std::move(options));
    if (!opened)
        return std::unexpected(TutorialError{.kind = TutorialError::Kind::WebView, .web_view = opened.error()});
    // The members change only on success; after a failure the viewer counts as closed and on_close
    // is not called.
    view_ = std::move(*opened);
    close_flag_ = std::move(close_flag);
    on_close_ = std::move(on_close);
    return {};
}

// Takes effect at the next upkeep; without an open view it does nothing.
void TutorialViewer::request_close() {
    if (close_flag_) close_flag_->store(true);
}

void TutorialViewer::upkeep() {
    // Pumped first, so a close that arrives now is carried out in this same call.
    webview::pump_web_view_events();
    // view_ and close_flag_ are set together in open and cleared together below, so an open view
    // always has a flag to read.
    if (!view_ || !close_flag_->load()) return;
    // Moved out and called last, when the viewer is already empty, so the callback may call open
    // again.
    std::function<void()> on_close = std::exchange(on_close_, nullptr);
    view_.reset();
    close_flag_.reset();
    if (on_close) on_close();
}

TutorialViewer& tutorial_viewer() {
    // Each thread has a viewer of its own, so open, request_close and upkeep reach the same one
    // only from the same thread.
    thread_local TutorialViewer viewer;
    return viewer;
}

}  // namespace tv::shell
