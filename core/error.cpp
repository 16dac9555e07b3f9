/*
 * Prints errors in two forms: the bare message for a stream, and a quoted, escaped form that stays
 * on one line when the message holds line breaks.
 */
#include "core/error.h"

#include <cstdio>
#include <ostream>

#include "core/text.h"

namespace pimo::error {

std::ostream& operator<<(std::ostream& out, const Error& e) {
    return out.write(e.message.data(), static_cast<std::streamsize>(e.message.size()));
}

std::string debug_string(const Error& e) {
    std::string out = "Error(\"";
    out.reserve(out.size() + e.message.size() + 2);
    const std::string_view m = e.message;
    std::size_t i = 0;
    while (i < m.size()) {
        // Advances i past the character it returns, which is what ends the loop.
        const char32_t c = text::next_code_point(m, i);
        switch (c) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\n': out += "\\n"; break;
            case U'\r': out += "\\r"; break;
            case U'\t': out += "\\t"; break;
            case U'\0': out += "\\0"; break;
            default:
                if (text::is_control(c)) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    text::append_utf8(out, c);
                }
        }
    }
    out += "\")";
    return out;
}

}  // namespace pimo::error
