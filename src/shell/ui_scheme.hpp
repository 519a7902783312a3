// Serves the UI's compiled-in files (a GResource folder) on our own URI scheme. Any path that is
// not a file is answered with the page, so history routes such as /settings load the UI.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace shell {

inline constexpr const char* kUiScheme = "app";

// Only our own scheme, no eval, no frames, nothing from another origin.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self' data:; "
    "font-src 'self'; connect-src 'self'; frame-src 'none'; child-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The MIME type served for a file name.
const char* mime_type_for(const std::string& path);

// Registers the scheme on `context` and marks it secure. `resource_root` must outlive it.
void register_ui_scheme(WebKitWebContext* context, const std::string* resource_root);

}  // namespace shell
