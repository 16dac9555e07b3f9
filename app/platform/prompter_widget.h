#pragma once
// Window prompts as message boxes over the main window, opened with `open()`:
// no nested event loop. Each takes the active theme's colours and is at least
// wide enough for a few words a line. Until the window exists, prompts wait and
// open over it once it is set and the event loop runs. A prompt that asks is
// window-modal and stands centred over the window; Escape gives its cancelling
// answer, and the window has the keyboard back when it goes. One that opened by
// itself (`Prompt::unasked`) shows without activating and leaves the window
// usable, so typing goes on where it was; it stands at the window's bottom edge,
// above the status bar, clear of the page being written on.

#include <QPointer>
#include <QWidget>

#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/prompter.h"

class QMessageBox;

namespace pimo::platform {

class QtPrompter final : public Prompter {
public:
    void show(Prompt prompt, PromptAnswer answer) override;
    void withdraw(const std::string& title) override;
    // The window the prompts stand over, and the band along its bottom edge that
    // the unasked ones stand above (none: they stand on the edge itself).
    void set_window(QWidget* window, const QWidget* status_bar = nullptr);

private:
    // How the answer of one box is given, kept with the box.
    struct Answering;
    struct Unasked {
        QPointer<QMessageBox> box;
        std::shared_ptr<Answering> answering;
    };

    void open(Prompt prompt, PromptAnswer answer);
    // The unasked box with that title while it shows, or none.
    Unasked* showing(const std::string& title);

    QPointer<QWidget> window_;
    QPointer<const QWidget> status_bar_;
    std::deque<std::pair<Prompt, PromptAnswer>> waiting_;
    std::vector<Unasked> unasked_;
};

}  // namespace pimo::platform
