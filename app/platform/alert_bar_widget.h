#pragma once
// The band inside the window, between the page and the status bar, where the
// alerts nobody asked for stand (a save that failed, a notebook that could not be
// opened): "alert-bar". It takes its own room, so the page above it gets shorter
// instead of being covered, and it never takes the keyboard: typing goes on where
// it was, and a press on it leaves the keys there. An alert keeps its level, its
// title, its detail and its buttons; one of a title stands at a time. The bar
// hides while it holds none.

#include <QWidget>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/platform/prompter.h"

namespace pimo::platform {

class AlertBar final : public QWidget {
public:
    // Told the index of the button pressed, once the alert has gone.
    using Pressed = std::function<void(std::size_t)>;

    explicit AlertBar(QWidget* parent = nullptr);

    // Shows the alert, or brings the one of its title up to date where it stands.
    void put(const Prompt& prompt, Pressed pressed);
    // Takes the alert of that title away, if it stands.
    void take(const std::string& title);
    // The alert of that title as it stands, or none.
    std::optional<Prompt> standing(const std::string& title) const;
    // The row that shows it ("alert", with "alert-title", "alert-detail" and the
    // buttons "alert-button-0", …), or none.
    QWidget* row(const std::string& title) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Alert {
        Prompt prompt;
        QWidget* row = nullptr;
    };

    // The active theme's colours on the words.
    void restyle();

    std::vector<Alert> alerts_;
};

}  // namespace pimo::platform
