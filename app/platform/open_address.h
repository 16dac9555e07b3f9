#pragma once
// The one way the program opens a web or mail address: link following in notes
// and the update strip's buttons both come through here. An address reaches the
// system only when it is one clean absolute http:, https: or mailto: address, and
// only through the `UrlOpener` seam, never a shell.

#include <optional>
#include <string>
#include <string_view>

#include "app/platform/url_opener.h"

namespace pimo::platform {

// The address as it is handed to the system: trimmed, a mail address cut to the
// fields a mail program is given (`interchange::mail_fields_kept`), checked by the link rule
// of exported documents, read strictly as a URL with an http, https or mailto
// scheme (the web ones with a host), in its fully encoded form. None otherwise.
std::optional<std::string> openable_address(std::string_view address);

// Opens the address when `openable_address` accepts it; false when it does not or
// when the system could not hand it on.
bool open_address(UrlOpener& opener, std::string_view address);

}  // namespace pimo::platform
