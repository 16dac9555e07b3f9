// Window prompts as Qt message boxes over a real window, offscreen.

#include "app/platform/prompter_widget.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <optional>
#include <vector>

#include "app/kit/theme.h"
#include "tests/app/fakes/window_manager.h"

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

// Where the keys a user types go: the active window's focus widget, or the
// active window itself when nothing in it has the focus.
QWidget* keyboard() {
    if (QWidget* focused = QApplication::focusWidget()) return focused;
    return QApplication::activeWindow();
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
    // The box stands centred across the window, just above `floor` (a y in the
    // window), clear of the window's middle.
    void expect_at_bottom(const QMessageBox& box, int floor) {
        const QRect frame = box.frameGeometry();
        EXPECT_LE(std::abs(frame.center().x() - window.frameGeometry().center().x()), 2);
        const int gap = window.mapToGlobal(QPoint(0, floor)).y() - (frame.bottom() + 1);
        EXPECT_GE(gap, 0);
        EXPECT_LE(gap, 16);
        EXPECT_GT(frame.top(), window.frameGeometry().center().y());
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

// A prompt that opens by itself (a failed save) may land in the middle of typing:
// it stands over the window without taking the keyboard or blocking the window,
// and the keys typed on go where they went, an Enter included. It goes with a
// click, or with Escape once the user gives it the focus. A prompt the user asked
// for blocks the window and answers the same keys at once.
TEST_F(Prompts, AnUnaskedPromptLeavesTheTypingWhereItWas) {
    enum class Close { ByKeys, ByClick, ByEscapeOnceFocused };
    struct Case {
        const char* name;
        bool unasked;
        Close close;
    };
    const Case cases[] = {
        {"asked for", false, Close::ByKeys},
        {"unasked, closed by a click", true, Close::ByClick},
        {"unasked, closed by Escape once it has the focus", true, Close::ByEscapeOnceFocused},
    };
    fakes::WindowManager window_manager;
    auto* typing = new QLineEdit(&window);
    window.show();
    typing->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    prompter.set_window(&window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        typing->clear();
        Prompt prompt{PromptLevel::Critical, "Your changes have not been saved", "The disk is full.", {"Close"}};
        prompt.unasked = c.unasked;
        prompter.show(prompt, [this](std::optional<std::size_t> answer) { answers.push_back(answer); });
        const QPointer<QMessageBox> box(open_box(window));  // it goes once closed
        ASSERT_TRUE(box);
        // The prompt's own words, level and button, over the window.
        EXPECT_EQ(box->text(), "Your changes have not been saved");
        EXPECT_EQ(box->informativeText(), "The disk is full.");
        EXPECT_EQ(box->icon(), QMessageBox::Critical);
        ASSERT_EQ(box->buttons().size(), 1);
        EXPECT_EQ(box->buttons()[0]->text(), "Close");
        EXPECT_EQ(box->parentWidget(), &window);
        EXPECT_GE(box->width(), 420);
        if (c.unasked)
            expect_at_bottom(*box, window.height());
        else
            expect_centred(*box);
        // Where the keyboard is once the box stands: the window's, or the box's own.
        EXPECT_EQ(QApplication::activeWindow(), c.unasked ? static_cast<QWidget*>(&window) : box.data());
        EXPECT_EQ(QApplication::activeModalWidget(), c.unasked ? nullptr : box.data());

        ASSERT_TRUE(keyboard());
        QTest::keyClicks(keyboard(), "so");
        QTest::keyClick(keyboard(), Qt::Key_Return);
        QApplication::processEvents();
        if (!c.unasked) {
            EXPECT_EQ(typing->text(), "");
            EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{0}));
            EXPECT_TRUE(!box || !box->isVisible());
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
            continue;
        }
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_EQ(typing->text(), "so");
        EXPECT_TRUE(answers.empty());
        ASSERT_TRUE(box->isVisible());

        if (c.close == Close::ByClick) {
            QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
        } else {
            // As a click on its frame would. (A box over its window counts as active
            // with it, so the wait is for the application's own active window.)
            box->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box; }));
            ASSERT_TRUE(keyboard());
            QTest::keyClick(keyboard(), Qt::Key_Escape);
        }
        QApplication::processEvents();
        EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{0}));
        EXPECT_TRUE(!box || !box->isVisible());
        EXPECT_EQ(typing->text(), "so");
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    }
}

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A prompt in every theme, drawn as it shows: its ground is the theme's
// background and its words are in the theme's text colour. With
// PIMO_SNAPSHOT_DIR set the pictures are also written there as PNG files.
TEST_F(Prompts, EveryThemeDrawsItsPrompts) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    prompter.set_window(&window);
    const QString snapshots = qEnvironmentVariable("PIMO_SNAPSHOT_DIR");
    for (const theme::Palette& palette : theme::PALETTES) {
        const std::string id(palette.id);
        SCOPED_TRACE(id);
        theme::set_global(palette);
        prompter.show({PromptLevel::Warning, "Delete page?", "The page will move to the notebook recycle bin.",
                       {"Delete", "Cancel"}},
                      {});
        QMessageBox* box = open_box(window);
        ASSERT_TRUE(box);
        const QColor ground = QColor::fromRgba(palette.background);
        const QColor text = QColor::fromRgba(palette.text);
        const QImage picture = box->grab().toImage();
        EXPECT_EQ(QColor(picture.pixel(2, 2)), ground) << QColor(picture.pixel(2, 2)).name().toStdString();
        if (!snapshots.isEmpty()) {
            QDir().mkpath(snapshots);
            EXPECT_TRUE(picture.save(QDir(snapshots).filePath(QString("prompt-%1.png").arg(id.c_str()))));
        }
        // The words: the inkiest pixel of each label lies at the text colour's end
        // of the way from the ground, where anti-aliasing leaves a glyph's core.
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) {
            SCOPED_TRACE(name);
            auto* label = box->findChild<QLabel*>(name);
            ASSERT_TRUE(label);
            const QImage words = label->grab().toImage();
            QColor inkiest = ground;
            for (int y = 0; y < words.height(); ++y)
                for (int x = 0; x < words.width(); ++x)
                    if (const QColor pixel(words.pixel(x, y)); distance(pixel, ground) > distance(inkiest, ground))
                        inkiest = pixel;
            EXPECT_LT(distance(inkiest, text) * 3, distance(ground, text))
                << inkiest.name().toStdString() << " for " << text.name().toStdString();
        }
        box->done(0);
        QApplication::processEvents();
    }
}

// An unasked prompt is one of its title at a time: a later one brings the box up
// to date, and the one it replaced goes without an answer; withdrawn, it goes,
// and the next one opens afresh. It stands above the status bar, and moves with
// the box's new size.
TEST_F(Prompts, AnUnaskedPromptShowsOnceOfItsTitleUntilWithdrawn) {
    fakes::WindowManager window_manager;
    auto* status_bar = new QWidget(&window);
    status_bar->setGeometry(0, window.height() - 24, window.width(), 24);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    prompter.set_window(&window, status_bar);
    const auto visible = [this] {
        QApplication::processEvents();
        QList<QMessageBox*> shown;
        for (QMessageBox* box : window.findChildren<QMessageBox*>())
            if (box->isVisible()) shown.push_back(box);
        return shown;
    };
    const auto alert = [this](const char* title, const char* detail, int tag) {
        Prompt prompt{PromptLevel::Critical, title, detail, {"Close"}};
        prompt.unasked = true;
        prompter.show(prompt, [this, tag](std::optional<std::size_t> answer) {
            answers.push_back(answer ? std::optional<std::size_t>(10 * tag + *answer) : std::nullopt);
        });
    };

    alert("Your changes have not been saved", "The disk is full.", 1);
    ASSERT_EQ(visible().size(), 1);
    const QPointer<QMessageBox> first(visible()[0]);
    expect_at_bottom(*first, status_bar->y());
    alert("Your changes have not been saved",
          "The notebook file is read-only. A long second line that wraps the detail onto more lines than the first "
          "one took, so that the box grows taller.",
          2);
    ASSERT_EQ(visible().size(), 1);
    EXPECT_EQ(visible()[0], first.data());
    EXPECT_TRUE(first->informativeText().startsWith("The notebook file is read-only."));
    expect_at_bottom(*first, status_bar->y());
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{std::nullopt}));
    EXPECT_EQ(QApplication::activeWindow(), &window);

    alert("Notebook storage could not be opened", "The file is damaged.", 3);
    EXPECT_EQ(visible().size(), 2);
    prompter.withdraw("Your changes have not been saved");
    ASSERT_EQ(visible().size(), 1);
    EXPECT_EQ(visible()[0]->text(), "Notebook storage could not be opened");
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt}));
    prompter.withdraw("Your changes have not been saved");  // nothing of it shows: nothing happens
    EXPECT_EQ(visible().size(), 1);

    alert("Your changes have not been saved", "The disk is full.", 4);
    ASSERT_EQ(visible().size(), 2);
    for (QMessageBox* box : visible())
        if (box->text() == "Your changes have not been saved") QTest::mouseClick(box->buttons()[0], Qt::LeftButton);
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt, 40}));
    EXPECT_EQ(visible().size(), 1);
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
