#pragma once

// A stand-in for the web engine: it opens "windows" that only count
// themselves, and keeps what it was asked to show.

#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "shell/internal/tutorial_view.h"

namespace tv::shell::test_fakes {

class FakeWebView final : public platform::webview::WebView {
public:
    explicit FakeWebView(int* alive) : alive_(alive) { ++*alive_; }
    ~FakeWebView() override { --*alive_; }
    FakeWebView(const FakeWebView&) = delete;
    FakeWebView& operator=(const FakeWebView&) = delete;
    std::string current_url() const override { return ""; }

private:
    int* alive_;
};

struct FakeEngine {
    int attempts = 0;  // every call, refused ones included
    int opened = 0;
    int alive = 0;  // windows not yet destroyed
    std::optional<platform::webview::WebViewError> refuse;
    platform::webview::WebViewOptions last;

    WebViewOpener opener() {
        return [this](platform::webview::WebViewOptions options)
                   -> std::expected<std::unique_ptr<platform::webview::WebView>, platform::webview::WebViewError> {
            ++attempts;
            if (refuse) return std::unexpected(*refuse);
            ++opened;
            last = std::move(options);
            return std::make_unique<FakeWebView>(&alive);
        };
    }
};

}  // namespace tv::shell::test_fakes
