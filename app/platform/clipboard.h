#pragma once
// The system's plain-text clipboard behind a small seam, so that tests can
// record what the program writes and hand it what it reads.

#include <optional>
#include <string>

namespace pimo {

class Clipboard {
public:
    virtual ~Clipboard() = default;

    // The clipboard's text; none when it holds no text (an empty text counts as none).
    virtual std::optional<std::string> text() const = 0;
    // Replaces the clipboard's contents with one plain-text item.
    virtual void set_text(const std::string& text) = 0;
};

// The clipboard of the running application's platform.
class SystemClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override;
    void set_text(const std::string& text) override;

    // The one instance every editor uses unless it is given another.
    static SystemClipboard& instance();
};

}  // namespace pimo
