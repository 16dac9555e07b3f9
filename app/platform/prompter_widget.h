#pragma once
// Window prompts. A prompt that asks is a message box over the main window,
// opened with `open()` (no nested event loop): window-modal, centred over the
// window, in the active theme's colours and at least wide enough for a few words
// a line; Escape gives its cancelling answer, it keeps the keyboard while it is
// open though the window behind it is clicked, and the window has the keyboard
// back when it goes. One that opened by itself (`Prompt::unasked`) stands in the
// window's alert bar, between the page and the status bar, where it hides none of
// the text being written and takes no keys. Until the window exists, prompts wait
// and open once it is set and the event loop runs.

#include <QPointer>
#include <QWidget>

#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "app/platform/prompter.h"

namespace pimo::platform {

class AlertBar;

class QtPrompter final : public Prompter {
public:
    void show(Prompt prompt, PromptAnswer answer) override;
    void withdraw(const std::string& title) override;
    // The window the prompts that ask stand over, and the bar inside it where the
    // unasked ones stand.
    void set_window(QWidget* window, AlertBar* alerts);

private:
    void open(Prompt prompt, PromptAnswer answer);
    void ask(Prompt prompt, PromptAnswer answer);
    void alert(Prompt prompt, PromptAnswer answer);
    // Gives the answer the alert of that title awaits, if one does, and forgets it.
    void answer_alert(const std::string& title, std::optional<std::size_t> index);

    QPointer<QWidget> window_;
    QPointer<AlertBar> alerts_;
    std::deque<std::pair<Prompt, PromptAnswer>> waiting_;
    // The answers the alerts standing in the bar await, by title.
    std::map<std::string, PromptAnswer> alert_answers_;
};

}  // namespace pimo::platform
