#pragma once
// A clipboard for tests: it holds what it is given and records every write.

#include <optional>
#include <string>
#include <vector>

#include "app/platform/clipboard.h"

namespace pimo::testing {

class FakeClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override {
        ++reads;
        if (!contents || contents->empty()) return std::nullopt;
        return contents;
    }
    void set_text(const std::string& text) override {
        contents = text;
        writes.push_back(text);
    }

    std::optional<std::string> contents;
    std::vector<std::string> writes;
    mutable int reads = 0;
};

}  // namespace pimo::testing
