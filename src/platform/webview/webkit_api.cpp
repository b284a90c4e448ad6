// WebKitGTK opened with the dynamic loader at the first web view.

#include "platform/webview/internal/webkit_api.h"

#include <dlfcn.h>

#include <optional>
#include <utility>

namespace tv::platform::webview::webkit {
namespace {

struct Lookup {
    void* library = nullptr;
    std::string missing;  // the first function not found
};

template <typename Function>
void resolve(Lookup& lookup, const char* name, Function*& slot) {
    void* symbol = dlsym(lookup.library, name);
    if (symbol == nullptr && lookup.missing.empty()) lookup.missing = name;
    // POSIX guarantees that dlsym's object pointer converts to a function.
    slot = reinterpret_cast<Function*>(symbol);
}

// Through a macro so that a member cannot be filled from another function's
// name: every member has the type of its function, and two functions of the
// same type (use and ignore) would swap unseen.
#define TV_RESOLVE(function) resolve(lookup, #function, api.function)

void resolve_all(Lookup& lookup, WebKitApi& api) {
    TV_RESOLVE(webkit_uri_scheme_request_get_uri);
    TV_RESOLVE(webkit_uri_scheme_request_finish_with_response);
    TV_RESOLVE(webkit_uri_scheme_response_new);
    TV_RESOLVE(webkit_uri_scheme_response_set_status);
    TV_RESOLVE(webkit_uri_scheme_response_set_content_type);
    TV_RESOLVE(webkit_uri_scheme_response_set_http_headers);
    TV_RESOLVE(soup_message_headers_new);
    TV_RESOLVE(soup_message_headers_append);
    TV_RESOLVE(webkit_response_policy_decision_is_mime_type_supported);
    TV_RESOLVE(webkit_policy_decision_ignore);
    TV_RESOLVE(webkit_policy_decision_use);
    TV_RESOLVE(webkit_navigation_policy_decision_get_navigation_action);
    TV_RESOLVE(webkit_navigation_action_get_request);
    TV_RESOLVE(webkit_uri_request_get_uri);
    TV_RESOLVE(webkit_javascript_result_get_js_value);
    TV_RESOLVE(jsc_value_is_string);
    TV_RESOLVE(jsc_value_to_string);
    TV_RESOLVE(webkit_user_script_new);
    TV_RESOLVE(webkit_user_script_unref);
    TV_RESOLVE(webkit_user_content_manager_new);
    TV_RESOLVE(webkit_user_content_manager_add_script);
    TV_RESOLVE(webkit_user_content_manager_register_script_message_handler);
    TV_RESOLVE(webkit_website_data_manager_new_ephemeral);
    TV_RESOLVE(webkit_web_context_new_with_website_data_manager);
    TV_RESOLVE(webkit_web_context_register_uri_scheme);
    TV_RESOLVE(webkit_web_view_get_type);
    TV_RESOLVE(webkit_web_view_load_uri);
    TV_RESOLVE(webkit_web_view_get_uri);
}

#undef TV_RESOLVE

struct ProcessEngine {
    std::string library = kWebKitLibrary;
    std::optional<WebKitApi> api;
};

ProcessEngine& process_engine() {
    static ProcessEngine engine;
    return engine;
}

}  // namespace

std::expected<WebKitApi, std::string> load_webkit_api(const char* library) {
    // Local: the engine's symbols stay out of the lookups of every library
    // loaded later. Now: a missing function shows here, not at first call.
    Lookup lookup{.library = dlopen(library, RTLD_NOW | RTLD_LOCAL)};
    if (lookup.library == nullptr) {
        const char* reason = dlerror();
        return std::unexpected(reason != nullptr ? std::string(reason) : std::string(library) + ": cannot be opened");
    }
    WebKitApi api{};
    resolve_all(lookup, api);
    if (!lookup.missing.empty()) return std::unexpected(std::string(library) + " has no " + lookup.missing);
    return api;
}

std::expected<const WebKitApi*, std::string> webkit_api() {
    ProcessEngine& engine = process_engine();
    if (!engine.api) {
        auto loaded = load_webkit_api(engine.library.c_str());
        if (!loaded) return std::unexpected(std::move(loaded.error()));
        engine.api = *loaded;
    }
    return &*engine.api;
}

void set_webkit_library_for_testing(std::string library) { process_engine().library = std::move(library); }

}  // namespace tv::platform::webview::webkit
