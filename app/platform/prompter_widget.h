#pragma once
// Window prompts as message boxes over the main window, opened with `open()`:
// no nested event loop. Until the window exists, prompts wait and open over it
// once it is set.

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
