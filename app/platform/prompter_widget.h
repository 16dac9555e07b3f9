#pragma once
// Window prompts as message boxes over the main window, opened with `open()`:
// no nested event loop. Each takes the active theme's colours, is at least wide
// enough for a few words a line and stands centred over the window. Until the
// window exists, prompts wait and open over it once it is set and the event loop
// runs. A prompt that asks is window-modal, takes Escape for its cancelling
// answer and gives the window the keyboard back when it goes; one that opened by
// itself (`Prompt::unasked`) shows without activating and leaves the window
// usable, so typing goes on where it was.

#include <QPointer>
#include <QWidget>

#include <deque>
#include <utility>

#include "app/platform/prompter.h"

namespace pimo::platform {

class QtPrompter final : public Prompter {
public:
    void show(Prompt prompt, PromptAnswer answer) override;
    void set_window(QWidget* window);

private:
    void open(Prompt prompt, PromptAnswer answer);

    QPointer<QWidget> window_;
    std::deque<std::pair<Prompt, PromptAnswer>> waiting_;
};

}  // namespace pimo::platform
