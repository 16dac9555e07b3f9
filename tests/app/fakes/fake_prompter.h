#pragma once
// Records every prompt and keeps its answer callback, so a test answers when it likes.

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "app/platform/prompter.h"

namespace pimo::fakes {

class FakePrompter final : public platform::Prompter {
public:
    struct Shown {
        platform::Prompt prompt;
        platform::PromptAnswer answer;
        bool answered = false;
    };

    void show(platform::Prompt prompt, platform::PromptAnswer answer) override {
        shown.push_back({std::move(prompt), std::move(answer), false});
    }

    // Answers the newest prompt not yet answered with a button index, or none for
    // a prompt that went away.
    void answer(std::optional<std::size_t> button) {
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if (it->answered) continue;
            it->answered = true;
            auto callback = std::move(it->answer);
            if (callback) callback(button);
            return;
        }
    }

    const platform::Prompt& last() const { return shown.back().prompt; }
    std::size_t count() const { return shown.size(); }

    std::vector<Shown> shown;
};

}  // namespace pimo::fakes
