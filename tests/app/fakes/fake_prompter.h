#pragma once
// Records every prompt and keeps its answer callback, so a test answers when it
// likes, and every title withdrawn.

#include <cstddef>
#include <optional>
#include <string>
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

    // Records the title; the unasked prompts with it that wait for an answer go without one.
    void withdraw(const std::string& title) override {
        withdrawn.push_back(title);
        for (auto& each : shown) {
            if (each.answered || !each.prompt.unasked || each.prompt.title != title) continue;
            each.answered = true;
            if (auto callback = std::move(each.answer)) callback(std::nullopt);
        }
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
    std::vector<std::string> withdrawn;
};

}  // namespace pimo::fakes
