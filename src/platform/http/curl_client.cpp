/*
 * Performs a blocking GET on a fresh curl easy handle, and splits addresses with curl's own URL
 * parser. During a transfer curl calls back into append_body and check_stop, which share one
 * Transfer on the stack of get(): the first collects the body up to its limit, the second passes
 * on a stop request. Failures come back as text or an empty optional.
 */
#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <string>

#include "platform/http/http_client.h"

namespace tv::platform::http {
namespace {

void init_curl_once() {
    // call_once makes simultaneous first requests wait until the global setup has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
    std::string body;
    std::size_t max_body_bytes = 0;
    std::stop_token stop;
    bool too_long = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& transfer = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    // The check comes before the append, so the body never exceeds the limit. With a limit of 10
    // and 8 bytes held, 2 more are accepted and 3 end the transfer.
    if (transfer.body.size() + bytes > transfer.max_body_bytes) {
        transfer.too_long = true;
        return 0;  // curl ends the transfer with a write error
    }
    transfer.body.append(data, bytes);
    return bytes;
}

// curl calls this repeatedly during the transfer, also while no data arrives; a nonzero result
// aborts it, and get() then returns an error.
int check_stop(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<Transfer*>(user)->stop.stop_requested() ? 1 : 0;
}

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};

}  // namespace

std::expected<Response, std::string> get(std::string_view url, const GetOptions& options) {
    init_curl_once();
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) return std::unexpected("the HTTP client could not be set up");
    Transfer transfer{.max_body_bytes = options.max_body_bytes, .stop = options.stop};
    // A string_view need not end in a null character, which curl's C interface requires.
    const std::string address(url);
    char error[CURL_ERROR_SIZE] = {};
    CURL* handle = curl.get();
    curl_easy_setopt(handle, CURLOPT_URL, address.c_str());
    curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 5L);
    // This limits redirect targets alone: the first address may be http, but a redirect to http
    // fails.
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options.connect_timeout.count()));
    // The total time includes connecting.
    curl_easy_setopt(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(options.total_timeout.count()));
    // No signals from a background thread (name lookups would use SIGALRM).
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, append_body);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &transfer);
    // Progress reports are off by default, and check_stop would not be called without this.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, check_stop);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, &transfer);

    const CURLcode code = curl_easy_perform(handle);
    // Tested before the code, since curl itself would report just a failed write.
    if (transfer.too_long)
        return std::unexpected("the answer is longer than " + std::to_string(options.max_body_bytes) + " bytes");
    // curl may leave the buffer empty, in which case the general text for the code is used.
    if (code != CURLE_OK) return std::unexpected(error[0] != '\0' ? std::string(error) : curl_easy_strerror(code));
    Response response;
    // An HTTP error status such as 404 is still a completed transfer, so it arrives here as a
    // Response and callers must check status.
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &response.status);
    response.body = std::move(transfer.body);
    return response;
}

std::optional<UrlTarget> url_target(std::string_view url) {
    struct UrlDeleter {
        void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
    };
    struct TextDeleter {
        void operator()(char* text) const { curl_free(text); }
    };
    const std::unique_ptr<CURLU, UrlDeleter> handle(curl_url());
    if (!handle) return std::nullopt;
    const std::string text(url);
    // curl would read the C string up to the first null character and judge a shorter address than
    // the caller passed.
    if (text.find('\0') != std::string::npos) return std::nullopt;
    // With no flags set, curl does not guess a missing scheme, so "example.org/x" is refused.
    if (curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return std::nullopt;
    const auto part = [&](CURLUPart which) -> std::optional<std::string> {
        char* value = nullptr;
        if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
        // curl allocated the text, so it must be released with curl_free after the copy is made.
        const std::unique_ptr<char, TextDeleter> owned(value);
        return std::string(value);
    };
    auto scheme = part(CURLUPART_SCHEME);
    auto host = part(CURLUPART_HOST);
    if (!scheme || !host) return std::nullopt;
    return UrlTarget{std::move(*scheme), std::move(*host)};
}

}  // namespace tv::platform::http
