#pragma once
// Window prompts: a message box at a level, with a title, a detail text and
// buttons in a fixed order. The answer comes later through a callback; the
// caller never waits for it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pimo::platform {

enum class PromptLevel { Info, Warning, Critical };

struct Prompt {
    PromptLevel level = PromptLevel::Info;
    std::string title;
    std::string detail;
    // In the order shown; in prompts that ask, the first one means going on, and
    // Escape gives the answer of the one that cancels ("Cancel", or "No").
    std::vector<std::string> buttons;
    // Opened by a timer or a background result rather than by the user's own
    // action, and asking nothing: it may arrive in the middle of typing, so it
    // takes neither the keyboard nor the window, and the keys go on where they were.
    // It stands beside the page, never over the text being written, and one of a
    // title shows at a time: a later one takes its place, and the earlier one
    // counts as gone without an answer.
    bool unasked = false;

    friend bool operator==(const Prompt&, const Prompt&) = default;
};

// The index of the chosen button, or none when the prompt went away without an answer.
using PromptAnswer = std::function<void(std::optional<std::size_t>)>;

class Prompter {
public:
    virtual ~Prompter() = default;
    // Shows the prompt and returns at once. `answer` may be empty when the
    // answer is not wanted; it is called at most once.
    virtual void show(Prompt prompt, PromptAnswer answer) = 0;
    // Closes the unasked prompt with that title, if one shows: what it told is no
    // longer so. It goes without an answer.
    virtual void withdraw(const std::string& title) = 0;
};

}  // namespace pimo::platform
