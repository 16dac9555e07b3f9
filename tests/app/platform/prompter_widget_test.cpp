// Window prompts as Qt message boxes over a real window, offscreen.

#include "app/platform/prompter_widget.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTest>

#include <optional>
#include <vector>

#include "app/kit/theme.h"

namespace pimo::platform {
namespace {

QMessageBox* open_box(QWidget& window) {
    for (int round = 0; round < 20; ++round) {
        QApplication::processEvents();
        for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
            if (box->isVisible()) return box;
        }
    }
    return nullptr;
}

class Prompts : public ::testing::Test {
protected:
    Prompts() {
        window.setGeometry(200, 100, 1000, 700);
        theme::set_global(theme::PALETTES[1]);
    }
    ~Prompts() override { theme::clear_global(); }

    // The box's centre lies over the window's, give or take a frame's rounding.
    void expect_centred(const QMessageBox& box) {
        const QPoint offset = box.frameGeometry().center() - window.frameGeometry().center();
        EXPECT_LE(std::abs(offset.x()), 2) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 2) << offset.y();
    }

    QWidget window;
    QtPrompter prompter;
    std::vector<std::optional<std::size_t>> answers;
};

TEST_F(Prompts, ABoxTakesTheThemeIsWideEnoughAndStandsCentredOverTheWindow) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    prompter.set_window(&window);
    prompter.show({PromptLevel::Warning, "Delete the page?", "It goes to the recycle bin.", {"Delete", "Cancel"}},
                  [this](std::optional<std::size_t> answer) { answers.push_back(answer); });
    QMessageBox* box = open_box(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->windowModality(), Qt::WindowModal);
    EXPECT_GE(box->width(), 420);
    expect_centred(*box);
    const theme::Palette& dark = theme::PALETTES[1];
    EXPECT_EQ(box->palette().color(QPalette::Window), QColor::fromRgba(dark.background));
    EXPECT_EQ(box->palette().color(QPalette::WindowText), QColor::fromRgba(dark.text));
    const QList<QAbstractButton*> buttons = box->buttons();
    ASSERT_EQ(buttons.size(), 2);
    QTest::mouseClick(buttons[1], Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{1}));
}

// A prompt asked for before the window is shown (the start-up warning) waits,
// then opens over the window where it stands, not at its old corner.
TEST_F(Prompts, APromptBeforeTheWindowOpensOverItOnceShown) {
    prompter.show({PromptLevel::Critical, "Could not open the notebook", "The file is damaged.", {"Close"}}, {});
    prompter.set_window(&window);
    window.move(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMessageBox* box = open_box(window);
    ASSERT_TRUE(box);
    EXPECT_GE(box->width(), 420);
    expect_centred(*box);
    box->close();
}

}  // namespace
}  // namespace pimo::platform
