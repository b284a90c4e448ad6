#pragma once

// The few WebKitGTK 4.1 functions the web view calls, as a table of function
// pointers filled from the library when the first web view opens. Most
// processes (the program on most starts, every test program) never show a
// web view, and loading WebKitGTK with its dependencies at start cost about
// 50 ms of CPU per process. GTK and GLib stay linked: the file dialogs use
// them too. JavaScriptCore and libsoup come in with WebKitGTK, so their two
// functions each are looked up through it as well.
//
// The types are opaque here (WebKitGTK's headers are not needed to build);
// the signatures and enumeration values are those of WebKitGTK 4.1, libsoup
// 3 and JavaScriptCoreGTK 4.1, whose ABI is stable within those versions.

#include <gio/gio.h>

#include <expected>
#include <string>

namespace tv::platform::webview::webkit {

struct JSCValue;
struct SoupMessageHeaders;
struct WebKitJavascriptResult;
struct WebKitNavigationAction;
struct WebKitNavigationPolicyDecision;
struct WebKitPolicyDecision;
struct WebKitResponsePolicyDecision;
struct WebKitURIRequest;
struct WebKitURISchemeRequest;
struct WebKitURISchemeResponse;
struct WebKitUserContentManager;
struct WebKitUserScript;
struct WebKitWebContext;
struct WebKitWebView;
struct WebKitWebsiteDataManager;

// The values used of WebKitPolicyDecisionType (1 is a new window's
// navigation), WebKitUserContentInjectedFrames,
// WebKitUserScriptInjectionTime and SoupMessageHeadersType.
enum PolicyDecisionType : int { kPolicyDecisionNavigationAction = 0, kPolicyDecisionResponse = 2 };
enum UserContentInjectedFrames : int { kInjectTopFrame = 1 };
enum UserScriptInjectionTime : int { kInjectAtDocumentStart = 0 };
enum SoupMessageHeadersType : int { kSoupHeadersResponse = 1 };

using URISchemeRequestCallback = void (*)(WebKitURISchemeRequest* request, gpointer user_data);

// Each member has the name and the signature of the library's function.
struct WebKitApi {
    const gchar* (*webkit_uri_scheme_request_get_uri)(WebKitURISchemeRequest*);
    void (*webkit_uri_scheme_request_finish_with_response)(WebKitURISchemeRequest*, WebKitURISchemeResponse*);
    WebKitURISchemeResponse* (*webkit_uri_scheme_response_new)(GInputStream*, gint64 length);
    void (*webkit_uri_scheme_response_set_status)(WebKitURISchemeResponse*, guint status, const gchar* reason);
    void (*webkit_uri_scheme_response_set_content_type)(WebKitURISchemeResponse*, const gchar*);
    void (*webkit_uri_scheme_response_set_http_headers)(WebKitURISchemeResponse*, SoupMessageHeaders*);
    SoupMessageHeaders* (*soup_message_headers_new)(SoupMessageHeadersType);
    void (*soup_message_headers_append)(SoupMessageHeaders*, const char* name, const char* value);

    gboolean (*webkit_response_policy_decision_is_mime_type_supported)(WebKitResponsePolicyDecision*);
    void (*webkit_policy_decision_ignore)(WebKitPolicyDecision*);
    void (*webkit_policy_decision_use)(WebKitPolicyDecision*);
    WebKitNavigationAction* (*webkit_navigation_policy_decision_get_navigation_action)(
        WebKitNavigationPolicyDecision*);
    WebKitURIRequest* (*webkit_navigation_action_get_request)(WebKitNavigationAction*);
    const gchar* (*webkit_uri_request_get_uri)(WebKitURIRequest*);

    JSCValue* (*webkit_javascript_result_get_js_value)(WebKitJavascriptResult*);
    gboolean (*jsc_value_is_string)(JSCValue*);
    char* (*jsc_value_to_string)(JSCValue*);

    WebKitUserScript* (*webkit_user_script_new)(const gchar* source, UserContentInjectedFrames,
                                                UserScriptInjectionTime, const gchar* const* allow_list,
                                                const gchar* const* block_list);
    void (*webkit_user_script_unref)(WebKitUserScript*);
    WebKitUserContentManager* (*webkit_user_content_manager_new)();
    void (*webkit_user_content_manager_add_script)(WebKitUserContentManager*, WebKitUserScript*);
    gboolean (*webkit_user_content_manager_register_script_message_handler)(WebKitUserContentManager*,
                                                                             const gchar* name);

    WebKitWebsiteDataManager* (*webkit_website_data_manager_new_ephemeral)();
    WebKitWebContext* (*webkit_web_context_new_with_website_data_manager)(WebKitWebsiteDataManager*);
    void (*webkit_web_context_register_uri_scheme)(WebKitWebContext*, const gchar* scheme, URISchemeRequestCallback,
                                                   gpointer user_data, GDestroyNotify destroy_user_data);
    GType (*webkit_web_view_get_type)();
    void (*webkit_web_view_load_uri)(WebKitWebView*, const gchar* uri);
    const gchar* (*webkit_web_view_get_uri)(WebKitWebView*);
};

// The library's file name as the dynamic loader looks it up.
inline constexpr const char* kWebKitLibrary = "libwebkit2gtk-4.1.so.0";

// Opens `library` and looks up every function of the table. The error says
// which library could not be opened, or which function it lacks. The
// library stays loaded for the rest of the process, whatever the outcome.
std::expected<WebKitApi, std::string> load_webkit_api(const char* library);

// The table of the process, loaded on the first call that succeeds; a
// failure is tried again at the next call. Main thread only.
std::expected<const WebKitApi*, std::string> webkit_api();

// Makes webkit_api() load `library` instead of kWebKitLibrary, as long as
// nothing has been loaded yet; tests use it to see what a missing engine
// does.
void set_webkit_library_for_testing(std::string library);

}  // namespace tv::platform::webview::webkit
