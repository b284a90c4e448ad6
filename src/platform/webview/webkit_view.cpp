// The web view on WebKitGTK 4.1 in a GTK 3 window of its own. GTK's events
// are run from the program's frame loop (pump_web_view_events), never by a
// loop of GTK's own, so a frame never waits for the web view. WebKitGTK is
// loaded when the first web view opens (internal/webkit_api.h).

#include <algorithm>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <utility>

#include "platform/webview/internal/webkit_api.h"
#include "platform/webview/web_view.h"

namespace tv::platform::webview {
namespace {

using namespace webkit;

constexpr const char* kIpcHandlerName = "ipc";

// window.ipc.postMessage(text) as pages expect it, on top of WebKit's
// message handler of the same name. Defined first, before the caller's
// scripts use it.
constexpr const char* kIpcBridgeScript = R"js((function () {
  const handler = window.webkit.messageHandlers.ipc;
  const ipc = Object.freeze({ postMessage: function (text) { handler.postMessage(String(text)); } });
  Object.defineProperty(window, "ipc", { value: ipc, configurable: false, writable: false });
})();)js";

bool& web_views_started() {
    static bool started = false;
    return started;
}

// What the engine's callbacks reach. Shared, so that a late callback after
// the window went still finds its handlers.
struct Handlers {
    const WebKitApi& api;
    WebViewOptions options;
    std::string content_security_policy;
};

using SharedHandlers = std::shared_ptr<Handlers>;

SharedHandlers& handlers_of(gpointer data) { return *static_cast<SharedHandlers*>(data); }

void release_handlers(gpointer data, GClosure* = nullptr) { delete static_cast<SharedHandlers*>(data); }

gpointer new_handle(const SharedHandlers& handlers) { return new SharedHandlers(handlers); }

void serve_request(WebKitURISchemeRequest* request, gpointer data) {
    const Handlers& handlers = *handlers_of(data);
    const WebKitApi& api = handlers.api;
    const SchemeResponse answer = handlers.options.serve(api.webkit_uri_scheme_request_get_uri(request));
    GInputStream* stream =
        g_memory_input_stream_new_from_data(answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        api.webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    api.webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    api.webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
    // The pages may load nothing but the scheme's own files.
    SoupMessageHeaders* headers = api.soup_message_headers_new(kSoupHeadersResponse);
    api.soup_message_headers_append(headers, "Content-Security-Policy", handlers.content_security_policy.c_str());
    api.webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    api.webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
}

// The decision's class follows from `type`: a response decision for
// responses, a navigation decision for the two others.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, PolicyDecisionType type, gpointer data) {
    const Handlers& handlers = *handlers_of(data);
    const WebKitApi& api = handlers.api;
    if (type == kPolicyDecisionResponse) {
        // What the view cannot show would become a download: never.
        auto* response = reinterpret_cast<WebKitResponsePolicyDecision*>(decision);
        if (api.webkit_response_policy_decision_is_mime_type_supported(response)) return FALSE;
        api.webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    auto* navigation = reinterpret_cast<WebKitNavigationPolicyDecision*>(decision);
    WebKitNavigationAction* action = api.webkit_navigation_policy_decision_get_navigation_action(navigation);
    const char* uri = api.webkit_uri_request_get_uri(api.webkit_navigation_action_get_request(action));
    const NavigationDecision verdict = handlers.options.navigate(uri != nullptr ? uri : "");
    // A page never opens a second window: an allowed link meant for a new
    // one is refused here as well.
    if (verdict == NavigationDecision::Allow && type == kPolicyDecisionNavigationAction) {
        api.webkit_policy_decision_use(decision);
    } else {
        api.webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

void receive_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
    const Handlers& handlers = *handlers_of(data);
    const WebKitApi& api = handlers.api;
    JSCValue* value = api.webkit_javascript_result_get_js_value(result);
    if (!api.jsc_value_is_string(value)) return;
    gchar* text = api.jsc_value_to_string(value);
    handlers.options.on_message(text);
    g_free(text);
}

gboolean request_close(GtkWidget*, GdkEvent*, gpointer data) {
    if (const auto& on_close = handlers_of(data)->options.on_close_request) on_close();
    return TRUE;  // the owner destroys the window
}

void add_document_start_script(const WebKitApi& api, WebKitUserContentManager* manager, const std::string& source) {
    WebKitUserScript* script =
        api.webkit_user_script_new(source.c_str(), kInjectTopFrame, kInjectAtDocumentStart, nullptr, nullptr);
    api.webkit_user_content_manager_add_script(manager, script);
    api.webkit_user_script_unref(script);
}

class WebKitView final : public WebView {
public:
    WebKitView(const WebKitApi& api, WebViewOptions options) : api_(api) {
        const std::string content_security_policy = "default-src " + options.scheme + ":";
        auto handlers = std::make_shared<Handlers>(
            Handlers{.api = api, .options = std::move(options), .content_security_policy = content_security_policy});
        const WebViewOptions& s = handlers->options;

        // Nothing a page stores outlives the window.
        WebKitWebsiteDataManager* data = api.webkit_website_data_manager_new_ephemeral();
        WebKitWebContext* context = api.webkit_web_context_new_with_website_data_manager(data);
        g_object_unref(data);
        api.webkit_web_context_register_uri_scheme(context, s.scheme.c_str(), serve_request, new_handle(handlers),
                                                   [](gpointer p) { release_handlers(p); });

        WebKitUserContentManager* manager = api.webkit_user_content_manager_new();
        g_signal_connect_data(manager, "script-message-received::ipc", G_CALLBACK(receive_script_message),
                              new_handle(handlers), release_handlers, GConnectFlags{});
        api.webkit_user_content_manager_register_script_message_handler(manager, kIpcHandlerName);
        add_document_start_script(api, manager, kIpcBridgeScript);
        for (const std::string& source : s.document_start_scripts) add_document_start_script(api, manager, source);

        GtkWidget* view = GTK_WIDGET(g_object_new(api.webkit_web_view_get_type(), "web-context", context,
                                                  "user-content-manager", manager, nullptr));
        g_object_unref(context);
        g_object_unref(manager);
        view_ = reinterpret_cast<WebKitWebView*>(view);
        g_signal_connect_data(view, "decide-policy", G_CALLBACK(decide_policy), new_handle(handlers), release_handlers,
                              GConnectFlags{});

        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window_), s.title.c_str());
        const auto [width, height] = fit_to_screen(s.width, s.height);
        gtk_window_set_default_size(GTK_WINDOW(window_), width, height);
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        g_signal_connect_data(window_, "delete-event", G_CALLBACK(request_close), new_handle(handlers),
                              release_handlers, GConnectFlags{});
        gtk_container_add(GTK_CONTAINER(window_), view);  // the view fills the window and resizes with it
        api.webkit_web_view_load_uri(view_, s.start_url.c_str());
        gtk_widget_realize(window_);
        stay_above(s.parent_x11_window);
        gtk_widget_show_all(window_);
        gtk_window_present(GTK_WINDOW(window_));
    }

    ~WebKitView() override {
        // The keyboard goes back to the program's window, as a window
        // manager does when a dialog closes (and none may be running).
        if (parent_ != nullptr) gdk_window_focus(parent_, GDK_CURRENT_TIME);
        gtk_widget_destroy(window_);
        if (parent_ != nullptr) g_object_unref(parent_);
        // Let the window go away now: at quit no frame follows to do it.
        pump_web_view_events();
    }
    WebKitView(const WebKitView&) = delete;
    WebKitView& operator=(const WebKitView&) = delete;

    std::string current_url() const override {
        const char* uri = api_.webkit_web_view_get_uri(view_);
        return uri != nullptr ? uri : "";
    }

private:
    // The asked size, no larger than the work area of the screen the window
    // opens on: a window wider than a small screen would hide its own edge
    // (the page's Close button) where no window manager moves it.
    static std::pair<int, int> fit_to_screen(int width, int height) {
        GdkDisplay* display = gdk_display_get_default();
        GdkMonitor* monitor = display != nullptr ? gdk_display_get_primary_monitor(display) : nullptr;
        if (monitor == nullptr && display != nullptr) monitor = gdk_display_get_monitor(display, 0);
        if (monitor == nullptr) return {width, height};
        GdkRectangle area{};
        gdk_monitor_get_workarea(monitor, &area);
        if (area.width <= 0 || area.height <= 0) return {width, height};
        return {std::min(width, area.width), std::min(height, area.height)};
    }

    // Keeps the window above the program's own window, as a dialog of it,
    // where the desktop runs on X11.
    void stay_above(std::uint64_t parent) {
        GdkDisplay* display = gdk_display_get_default();
        if (parent == 0 || !GDK_IS_X11_DISPLAY(display)) return;
        GdkWindow* foreign = gdk_x11_window_foreign_new_for_display(display, static_cast<Window>(parent));
        if (foreign == nullptr) return;
        gdk_window_set_transient_for(gtk_widget_get_window(window_), foreign);
        gdk_window_set_modal_hint(gtk_widget_get_window(window_), TRUE);
        parent_ = foreign;
    }

    const WebKitApi& api_;
    GdkWindow* parent_ = nullptr;  // held while the window lives
    GtkWidget* window_ = nullptr;
    WebKitWebView* view_ = nullptr;
};

}  // namespace

std::expected<std::unique_ptr<WebView>, WebViewError> open_web_view(WebViewOptions options) {
    // The engine first: whether it is installed does not depend on the
    // display, and a failed load is tried again at the next open.
    auto api = webkit_api();
    if (!api) return std::unexpected(WebViewError{.kind = WebViewErrorKind::NotInstalled, .detail = api.error()});
    static const bool has_display = gtk_init_check(nullptr, nullptr) != FALSE;
    if (!has_display) return std::unexpected(WebViewError{.kind = WebViewErrorKind::NoDisplay});
    web_views_started() = true;
    return std::make_unique<WebKitView>(**api, std::move(options));
}

void pump_web_view_events(int limit) {
    if (!web_views_started()) return;
    for (int i = 0; i < limit && g_main_context_iteration(nullptr, FALSE) != FALSE; ++i) {
    }
}

}  // namespace tv::platform::webview
