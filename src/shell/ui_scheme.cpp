/*
 * Answers the web view's requests on the UI scheme from resources compiled into the program. A
 * request's path is looked up below the resource root; a miss falls back to index.html, so paths
 * that exist only inside the page's own routing still load it. The reply's type follows the
 * resource actually found, and goes out with the content security policy.
 */
#include "shell/ui_scheme.hpp"

#include <gio/gio.h>

#include <array>
#include <string_view>

#include "shell/gobject_ptr.hpp"
#include "shell/webkit_compat.hpp"

namespace shell {
namespace {

constexpr const char* kPage = "/index.html";

bool ends_with(std::string_view text, std::string_view suffix) {
    // The length test must come first: for "js" and ".js" the subtraction would wrap around and
    // substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

g_bytes_ptr lookup(const std::string& resource, GError** error) {
    return g_bytes_ptr(
        g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, error));
}

// The bytes to answer a request path with, and in `resource` where they came from: the file
// itself, or the page. GResource paths are plain keys: "..", "." or "//" never leave the root,
// they only miss.
g_bytes_ptr lookup_for_request(const std::string& root, const std::string& path,
                               std::string& resource, GError** error) {
    // With the root /demo, "/style.css" is looked up as /demo/style.css, while "/settings" misses
    // and yields /demo/index.html. A path with a NUL byte is skipped, because c_str() would cut
    // the lookup key short there.
    if (!path.empty() && path != "/" && path.find('\0') == std::string::npos) {
        resource = root + (path.front() == '/' ? "" : "/") + path;
        // No error is collected here, since a miss is expected; only a missing page is a failure.
        if (g_bytes_ptr bytes = lookup(resource, nullptr))
            return bytes;
    }
    resource = root + kPage;
    return lookup(resource, error);
}

void answer_with(WebKitURISchemeRequest* request, const std::string& root,
                 const std::string& path) {
    g_error_ptr error;
    std::string resource;
    const g_bytes_ptr bytes = lookup_for_request(root, path, resource, error.out());
    if (!bytes) {
        webkit_uri_scheme_request_finish_error(request, error.get());
        return;
    }
    const gint64 length = g_bytes_get_size(bytes.get());
    g_object_ptr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));

    g_object_ptr<WebKitURISchemeResponse> response(
        webkit_uri_scheme_response_new(stream.get(), length));
    // Taken from the resource and not from the path: a request for a missing script gets the page,
    // labelled text/html.
    const char* type = mime_type_for(resource);
    webkit_uri_scheme_response_set_content_type(response.get(), type);
    webkit_uri_scheme_response_set_status(response.get(), 200, "OK");
    // Headers of our own replace the response's: the type goes in them too, or nosniff would
    // refuse the style sheet for lacking one.
    SoupMessageHeaders* headers = compat::new_response_headers();
    soup_message_headers_append(headers, "Content-Type", type);
    soup_message_headers_append(headers, "Content-Security-Policy", kContentSecurityPolicy);
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    // The response takes ownership of `headers`, so they are not freed here.
    webkit_uri_scheme_response_set_http_headers(response.get(), headers);
    webkit_uri_scheme_request_finish_with_response(request, response.get());
}

void on_request(WebKitURISchemeRequest* request, gpointer data) {
    const auto* root = static_cast<const std::string*>(data);
    const char* path = webkit_uri_scheme_request_get_path(request);
    answer_with(request, *root, path ? path : "/");
}

}  // namespace

const char* mime_type_for(const std::string& path) {
    static constexpr std::array<std::pair<std::string_view, const char*>, 12> kTypes{{
        {".html", "text/html"},
        {".js", "text/javascript"},
        {".mjs", "text/javascript"},
        {".css", "text/css"},
        {".json", "application/json"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".woff2", "font/woff2"},
        {".woff", "font/woff"},
        {".ttf", "font/ttf"},
        {".txt", "text/plain"},
    }};
    // The match is case-sensitive, and the order of the table does not matter: "app.mjs" ends in
    // "mjs", not ".js", so it passes the earlier entry and matches its own.
    for (const auto& [suffix, type] : kTypes) {
        if (ends_with(path, suffix))
            return type;
    }
    return "application/octet-stream";
}

// WebKit keeps the bare `resource_root` pointer for later requests and no destroy function is
// given, so the string stays the caller's and must outlive the context's use of the scheme.
void register_ui_scheme(WebKitWebContext* context, const std::string* resource_root) {
    webkit_web_context_register_uri_scheme(context, kUiScheme, on_request,
                                           const_cast<std::string*>(resource_root), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
    webkit_security_manager_register_uri_scheme_as_secure(security, kUiScheme);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kUiScheme);
}

}  // namespace shell
