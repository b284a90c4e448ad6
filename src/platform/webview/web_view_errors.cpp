#include "platform/webview/web_view.h"

namespace tv::platform::webview {

std::string error_text(const WebViewError& error) {
    switch (error.kind) {
        case WebViewErrorKind::NotBuilt: return "this build has no web view (WebKitGTK was missing when it was built)";
        case WebViewErrorKind::NoDisplay: return "there is no display to open the web view on";
        case WebViewErrorKind::Failed: return error.detail;
    }
    return error.detail;
}

}  // namespace tv::platform::webview
