#include "app/platform/prompter_widget.h"

#include <QMessageBox>
#include <QPushButton>

#include <memory>
#include <vector>

namespace pimo::platform {
namespace {

QMessageBox::Icon icon_of(PromptLevel level) {
    switch (level) {
        case PromptLevel::Info: return QMessageBox::Information;
        case PromptLevel::Warning: return QMessageBox::Warning;
        case PromptLevel::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void QtPrompter::show(Prompt prompt, PromptAnswer answer) {
    if (!window_) {
        waiting_.emplace_back(std::move(prompt), std::move(answer));
        return;
    }
    open(std::move(prompt), std::move(answer));
}

void QtPrompter::set_window(QWidget* window) {
    window_ = window;
    while (window_ && !waiting_.empty()) {
        auto [prompt, answer] = std::move(waiting_.front());
        waiting_.pop_front();
        open(std::move(prompt), std::move(answer));
    }
}

void QtPrompter::open(Prompt prompt, PromptAnswer answer) {
    auto* box = new QMessageBox(icon_of(prompt.level), qt(prompt.title), qt(prompt.title), QMessageBox::NoButton,
                                window_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    if (!prompt.detail.empty()) box->setInformativeText(qt(prompt.detail));
    // One role for every button keeps them in the order given.
    std::vector<QAbstractButton*> buttons;
    for (const auto& label : prompt.buttons) buttons.push_back(box->addButton(qt(label), QMessageBox::AcceptRole));
    if (!buttons.empty()) box->setDefaultButton(static_cast<QPushButton*>(buttons.front()));
    auto answered = std::make_shared<bool>(false);
    auto callback = std::make_shared<PromptAnswer>(std::move(answer));
    QObject::connect(box, &QMessageBox::buttonClicked, box, [buttons, answered, callback](QAbstractButton* clicked) {
        if (*answered) return;
        *answered = true;
        std::optional<std::size_t> index;
        for (std::size_t i = 0; i < buttons.size(); ++i)
            if (buttons[i] == clicked) index = i;
        if (*callback) (*callback)(index);
    });
    QObject::connect(box, &QDialog::finished, box, [answered, callback](int) {
        if (*answered) return;
        *answered = true;
        if (*callback) (*callback)(std::nullopt);
    });
    box->open();
}

}  // namespace pimo::platform
