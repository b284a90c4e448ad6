#pragma once

// One blocking HTTP GET through libcurl, for a background thread. Only
// http and https are spoken, redirects may only lead to https, and every
// wait is bounded.

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tv::platform::http {

struct GetOptions {
    std::chrono::milliseconds connect_timeout{10'000};
    std::chrono::milliseconds total_timeout{30'000};
    // A longer body fails the request rather than filling memory.
    std::size_t max_body_bytes = 1 << 20;
    // Ends the request early (the program is quitting).
    std::stop_token stop;
};

struct Response {
    long status = 0;
    std::string body;
};

// The status and body of a GET of `url`, or the transport's error text
// ("Couldn't connect to server", "Timeout was reached").
std::expected<Response, std::string> get(std::string_view url, const GetOptions& options = {});

// Where a request of `url` goes, as libcurl itself reads the address: the
// scheme in lower case and the host (an IPv6 address in brackets), with user
// name, password, port, path, query and fragment set aside. None when
// libcurl does not take `url` as an absolute address.
struct UrlTarget {
    std::string scheme;
    std::string host;
};
std::optional<UrlTarget> url_target(std::string_view url);

}  // namespace tv::platform::http
