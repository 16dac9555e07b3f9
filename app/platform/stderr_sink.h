#pragma once
// Where one-line reports of failures nobody needs to act on go: standard error.

#include <string>

namespace pimo::platform {

class StderrSink {
public:
    virtual ~StderrSink() = default;
    // Writes the line and a line feed.
    virtual void line(const std::string& text) = 0;
};

// One report line: "pimo: could not " + what + ": " + the error text, with line
// breaks and other control characters of the error text (C0, DEL and C1) turned
// into spaces, so that every report stays one line.
inline std::string report_line(const std::string& what, const std::string& error_text) {
    std::string line = "pimo: could not " + what + ": ";
    line.reserve(line.size() + error_text.size());
    for (std::size_t i = 0; i < error_text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(error_text[i]);
        const bool c1 = byte == 0xC2 && i + 1 < error_text.size() &&
                        static_cast<unsigned char>(error_text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(error_text[i + 1]) <= 0x9F;
        if (c1) ++i;
        line.push_back(byte < 0x20 || byte == 0x7F || c1 ? ' ' : error_text[i]);
    }
    return line;
}

}  // namespace pimo::platform
