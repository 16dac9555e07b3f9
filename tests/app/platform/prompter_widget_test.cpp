// Window prompts over a real window, offscreen: the questions as Qt message
// boxes, the alerts nobody asked for in the window's alert bar.

#include "app/platform/prompter_widget.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <optional>
#include <string>
#include <vector>

#include "app/kit/button.h"
#include "app/kit/theme.h"
#include "app/platform/alert_bar_widget.h"
#include "app/platform/file_panels_widget.h"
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

// The alert rows standing in the bar, as shown.
QList<QWidget*> alert_rows(const AlertBar& bar) {
    QApplication::processEvents();
    QList<QWidget*> shown;
    for (QWidget* row : bar.findChildren<QWidget*>("alert"))
        if (row->isVisible()) shown.push_back(row);
    return shown;
}

QString words_of(const QWidget& row, const char* part) {
    const auto* label = row.findChild<QLabel*>(part);
    return label ? label->text() : QString();
}

theme::ButtonView* button_of(QWidget& row, int index) {
    return row.findChild<theme::ButtonView*>(QString("alert-button-%1").arg(index));
}

// How far apart two colours are, channel by channel.
int distance(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// The inkiest pixel of a label's picture: where anti-aliasing leaves a glyph's
// core, at the text colour's end of the way from the ground.
QColor inkiest(const QImage& words, QColor ground) {
    QColor found = ground;
    for (int y = 0; y < words.height(); ++y)
        for (int x = 0; x < words.width(); ++x)
            if (const QColor pixel(words.pixel(x, y)); distance(pixel, ground) > distance(found, ground)) found = pixel;
    return found;
}

// A window laid out as the program's: the page, then the alert bar along the bottom.
class Prompts : public ::testing::Test {
protected:
    Prompts() {
        window.setGeometry(200, 100, 1000, 700);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(page, 1);
        column->addWidget(bar);
        theme::set_global(theme::PALETTES[1]);
    }
    ~Prompts() override { theme::clear_global(); }

    // The box's centre lies over the window's, give or take a frame's rounding.
    void expect_centred(const QMessageBox& box) {
        const QPoint offset = box.frameGeometry().center() - window.frameGeometry().center();
        EXPECT_LE(std::abs(offset.x()), 2) << offset.x();
        EXPECT_LE(std::abs(offset.y()), 2) << offset.y();
    }
    // The bar stands across the window's bottom, below the page, which it makes
    // shorter rather than covering it.
    void expect_below_the_page() {
        QApplication::processEvents();
        EXPECT_TRUE(bar->isVisible());
        EXPECT_EQ(bar->geometry().bottom(), window.height() - 1);
        EXPECT_EQ(bar->width(), window.width());
        EXPECT_EQ(page->geometry().bottom() + 1, bar->y());
        EXPECT_GT(bar->height(), 0);
    }

    QWidget window;
    QWidget* page = new QWidget(&window);
    AlertBar* bar = new AlertBar(&window);
    QtPrompter prompter;
    std::vector<std::optional<std::size_t>> answers;
};

TEST_F(Prompts, ABoxTakesTheThemeIsWideEnoughAndStandsCentredOverTheWindow) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    prompter.set_window(&window, bar);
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
// it stands in the bar below the page without taking the keyboard or blocking
// the window, and the keys typed on go where they went, an Enter included; a
// press on its words leaves them there. It goes with a click on its button. A
// prompt the user asked for blocks the window and answers the same keys at once.
TEST_F(Prompts, AnUnaskedPromptLeavesTheTypingWhereItWas) {
    enum class Close { ByKeys, ByClick, ByClickAfterPressingItsWords };
    struct Case {
        const char* name;
        bool unasked;
        Close close;
    };
    const Case cases[] = {
        {"asked for", false, Close::ByKeys},
        {"unasked, closed by a click", true, Close::ByClick},
        {"unasked, its words pressed before the click", true, Close::ByClickAfterPressingItsWords},
    };
    fakes::WindowManager window_manager;
    auto* typing = new QLineEdit(page);
    window.show();
    typing->setFocus();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    prompter.set_window(&window, bar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        typing->clear();
        Prompt prompt{PromptLevel::Critical, "Your changes have not been saved", "The disk is full.", {"Close"}};
        prompt.unasked = c.unasked;
        prompter.show(prompt, [this](std::optional<std::size_t> answer) { answers.push_back(answer); });
        if (!c.unasked) {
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
            expect_centred(*box);
            EXPECT_FALSE(bar->isVisible());
            // The keyboard is the box's own.
            EXPECT_EQ(QApplication::activeWindow(), box.data());
            EXPECT_EQ(QApplication::activeModalWidget(), box.data());
            ASSERT_TRUE(keyboard());
            QTest::keyClicks(keyboard(), "so");
            QTest::keyClick(keyboard(), Qt::Key_Return);
            QApplication::processEvents();
            EXPECT_EQ(typing->text(), "");
            EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{0}));
            EXPECT_TRUE(!box || !box->isVisible());
            window.activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
            continue;
        }
        EXPECT_TRUE(open_box(window) == nullptr);
        const QList<QWidget*> rows = alert_rows(*bar);
        ASSERT_EQ(rows.size(), 1);
        const QPointer<QWidget> row(rows[0]);
        // The prompt's own words, level and button, in the bar below the page.
        EXPECT_EQ(words_of(*row, "alert-title"), "Your changes have not been saved");
        EXPECT_EQ(words_of(*row, "alert-detail"), "The disk is full.");
        EXPECT_EQ(bar->standing("Your changes have not been saved")->level, PromptLevel::Critical);
        ASSERT_TRUE(button_of(*row, 0));
        EXPECT_FALSE(button_of(*row, 1));
        EXPECT_EQ(button_of(*row, 0)->button().label_text(), "Close");
        expect_below_the_page();
        // The keyboard stays the window's, where it was.
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_EQ(QApplication::focusWidget(), typing);

        ASSERT_TRUE(keyboard());
        QTest::keyClicks(keyboard(), "so");
        QTest::keyClick(keyboard(), Qt::Key_Return);
        QApplication::processEvents();
        EXPECT_EQ(QApplication::activeWindow(), &window);
        EXPECT_EQ(typing->text(), "so");
        EXPECT_TRUE(answers.empty());
        ASSERT_TRUE(row->isVisible());

        if (c.close == Close::ByClickAfterPressingItsWords) {
            for (const char* part : {"alert-title", "alert-detail", "alert-icon"})
                QTest::mouseClick(row->findChild<QLabel*>(part), Qt::LeftButton);
            QApplication::processEvents();
            EXPECT_EQ(QApplication::focusWidget(), typing);
            EXPECT_TRUE(row->isVisible());
            EXPECT_TRUE(answers.empty());
        }
        QTest::mouseClick(button_of(*row, 0), Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{0}));
        EXPECT_TRUE(!row || !row->isVisible());
        EXPECT_FALSE(bar->isVisible());
        EXPECT_EQ(page->height(), window.height());
        EXPECT_EQ(QApplication::focusWidget(), typing);
        QTest::keyClicks(keyboard(), " on");
        EXPECT_EQ(typing->text(), "so on");
    }
}

// A prompt that blocks the window keeps the keys while it is open: a click on
// the window behind it makes that window the active one under a window manager
// (activateWindow() here), and the prompt then takes the keys back, so that
// Escape typed after the click answers it with its cancelling button.
TEST_F(Prompts, APromptKeepsTheKeysAfterAClickOnTheWindowItBlocks) {
    struct Case {
        Prompt prompt;
        std::size_t cancelling;
    };
    const Case cases[] = {
        {{PromptLevel::Warning, "Delete page?", "It goes to the recycle bin.", {"Delete", "Cancel"}}, 1},
        {{PromptLevel::Critical, "Could not complete the action", "The colour is not valid.", {"Close"}}, 0},
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    prompter.set_window(&window, bar);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prompt.title);
        answers.clear();
        prompter.show(c.prompt, [this](std::optional<std::size_t> answer) { answers.push_back(answer); });
        const QPointer<QMessageBox> box(open_box(window));
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box.data(); }));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box.data(); }));
        ASSERT_TRUE(keyboard());
        QTest::keyClick(keyboard(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{c.cancelling}));
        EXPECT_TRUE(!box || !box->isVisible());
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    }
}

// Of two boxes open over the window at once (a question, then an error from work
// in the background; a prompt over a file panel, or a panel over a prompt), the
// one shown last keeps the keys after a click on the window behind them, and
// once it is answered the other one has them.
TEST_F(Prompts, TheNewestOfTwoBoxesKeepsTheKeys) {
    enum class Box { Question, Error, Panel };
    struct Case {
        const char* name;
        Box older, newer;
    };
    const Case cases[] = {
        {"two prompts", Box::Question, Box::Error},
        {"a prompt over a file panel", Box::Panel, Box::Error},
        {"a file panel over a prompt", Box::Question, Box::Panel},
    };
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    prompter.set_window(&window, bar);
    QtFilePanels panels;
    panels.set_window(&window);
    // What Escape answered, box by box.
    std::vector<std::string> escaped;
    const auto open = [&](Box box) {
        const auto told = [&](std::string name) {
            return [&escaped, name](std::optional<std::size_t> answer) {
                escaped.push_back(name + (answer ? " " + std::to_string(*answer) : ""));
            };
        };
        if (box == Box::Question)
            prompter.show({PromptLevel::Warning, "Delete page?", "It goes to the recycle bin.", {"Delete", "Cancel"}},
                          told("question"));
        else if (box == Box::Error)
            prompter.show({PromptLevel::Critical, "Could not complete the action", "The disk is full.", {"Close"}},
                          told("error"));
        else
            panels.save_file({QDir::homePath().toStdString(), "Page.md"},
                             [&escaped](std::optional<std::filesystem::path> path) {
                                 escaped.push_back(path ? "panel chose" : "panel");
                             });
        QApplication::processEvents();
        return QPointer<QWidget>(QApplication::activeModalWidget());
    };
    const auto expect_shown = [](Box box, const QWidget* shown) {
        EXPECT_TRUE(box == Box::Panel ? qobject_cast<const QFileDialog*>(shown) != nullptr
                                      : qobject_cast<const QMessageBox*>(shown) != nullptr);
    };
    // A click on the window behind the boxes, and the activations queued after it.
    const auto click_behind = [this] {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() != &window; }));
        for (int round = 0; round < 5; ++round) QApplication::processEvents();
    };
    const auto name_of = [](Box box) {
        return box == Box::Question ? "question 1" : box == Box::Error ? "error 0" : "panel";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        escaped.clear();
        const QPointer<QWidget> older = open(c.older);
        ASSERT_TRUE(older);
        expect_shown(c.older, older);
        const QPointer<QWidget> newer = open(c.newer);
        ASSERT_TRUE(newer);
        expect_shown(c.newer, newer);
        ASSERT_NE(older, newer);
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == newer.data(); }));

        click_behind();
        EXPECT_EQ(QApplication::activeWindow(), newer.data());
        ASSERT_TRUE(keyboard());
        QTest::keyClick(keyboard(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(escaped, std::vector<std::string>{name_of(c.newer)});
        ASSERT_TRUE(older && older->isVisible());

        click_behind();
        EXPECT_EQ(QApplication::activeWindow(), older.data());
        ASSERT_TRUE(keyboard());
        QTest::keyClick(keyboard(), Qt::Key_Escape);
        QApplication::processEvents();
        EXPECT_EQ(escaped, (std::vector<std::string>{name_of(c.newer), name_of(c.older)}));
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &window; }));
    }
}

// A prompt in every theme, drawn as it shows: a box's ground is the theme's
// background, the alert bar's its selection colour, and the words of both are
// in the theme's text colour. With PIMO_SNAPSHOT_DIR set the pictures are also
// written there as PNG files.
TEST_F(Prompts, EveryThemeDrawsItsPrompts) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    prompter.set_window(&window, bar);
    const QString snapshots = qEnvironmentVariable("PIMO_SNAPSHOT_DIR");
    const auto keep = [&snapshots](const QImage& picture, const QString& name) {
        if (snapshots.isEmpty()) return;
        QDir().mkpath(snapshots);
        EXPECT_TRUE(picture.save(QDir(snapshots).filePath(name)));
    };
    // The words: the inkiest pixel of each label lies at the text colour's end of
    // the way from the ground.
    const auto expect_words = [](const QWidget& holder, const char* name, QColor ground, QColor text) {
        SCOPED_TRACE(name);
        auto* label = holder.findChild<QLabel*>(name);
        ASSERT_TRUE(label);
        const QColor ink = inkiest(label->grab().toImage(), ground);
        EXPECT_LT(distance(ink, text) * 3, distance(ground, text))
            << ink.name().toStdString() << " for " << text.name().toStdString();
    };
    for (const theme::Palette& palette : theme::PALETTES) {
        const std::string id(palette.id);
        SCOPED_TRACE(id);
        theme::set_global(palette);
        const QColor text = QColor::fromRgba(palette.text);
        prompter.show({PromptLevel::Warning, "Delete page?", "The page will move to the notebook recycle bin.",
                       {"Delete", "Cancel"}},
                      {});
        QMessageBox* box = open_box(window);
        ASSERT_TRUE(box);
        const QColor ground = QColor::fromRgba(palette.background);
        const QImage picture = box->grab().toImage();
        EXPECT_EQ(QColor(picture.pixel(2, 2)), ground) << QColor(picture.pixel(2, 2)).name().toStdString();
        keep(picture, QString("prompt-%1.png").arg(id.c_str()));
        for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"}) expect_words(*box, name, ground, text);
        box->done(0);
        QApplication::processEvents();

        Prompt alert{PromptLevel::Critical, "Your changes have not been saved", "The disk is full.", {"Close"}};
        alert.unasked = true;
        prompter.show(alert, {});
        const QList<QWidget*> rows = alert_rows(*bar);
        ASSERT_EQ(rows.size(), 1);
        const QColor band = QColor::fromRgba(palette.selected);
        const QImage strip = bar->grab().toImage();
        EXPECT_EQ(QColor(strip.pixel(2, strip.height() - 2)), band)
            << QColor(strip.pixel(2, strip.height() - 2)).name().toStdString();
        keep(strip, QString("alert-%1.png").arg(id.c_str()));
        for (const char* name : {"alert-title", "alert-detail"}) expect_words(*rows[0], name, band, text);
        prompter.withdraw(alert.title);
        QApplication::processEvents();
    }
}

// An unasked prompt is one of its title at a time: a later one brings the alert
// up to date where it stands, and the one it replaced goes without an answer;
// withdrawn, it goes, and the next one opens afresh. Alerts of two titles stand
// one above the other. The bar grows with their words, and the page gives it
// the room.
TEST_F(Prompts, AnUnaskedPromptShowsOnceOfItsTitleUntilWithdrawn) {
    fakes::WindowManager window_manager;
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    prompter.set_window(&window, bar);
    const auto alert = [this](const char* title, const char* detail, int tag) {
        Prompt prompt{PromptLevel::Critical, title, detail, {"Close"}};
        prompt.unasked = true;
        prompter.show(prompt, [this, tag](std::optional<std::size_t> answer) {
            answers.push_back(answer ? std::optional<std::size_t>(10 * tag + *answer) : std::nullopt);
        });
    };

    alert("Your changes have not been saved", "The disk is full.", 1);
    ASSERT_EQ(alert_rows(*bar).size(), 1);
    const QPointer<QWidget> first(alert_rows(*bar)[0]);
    expect_below_the_page();
    const int one_line = bar->height();
    alert("Your changes have not been saved",
          "The notebook file is read-only. A long second line that wraps the detail onto more lines than the first "
          "one took, so that the alert grows taller: a few more words, and then a few more, until the width of the "
          "window no longer holds them on one line, however wide the window stands.",
          2);
    ASSERT_EQ(alert_rows(*bar).size(), 1);
    EXPECT_EQ(alert_rows(*bar)[0], first.data());
    EXPECT_TRUE(words_of(*first, "alert-detail").startsWith("The notebook file is read-only."));
    expect_below_the_page();
    EXPECT_GT(bar->height(), one_line);
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{std::nullopt}));
    EXPECT_EQ(QApplication::activeWindow(), &window);

    alert("Notebook storage could not be opened", "The file is damaged.", 3);
    const QList<QWidget*> two = alert_rows(*bar);
    ASSERT_EQ(two.size(), 2);
    EXPECT_FALSE(two[0]->geometry().intersects(two[1]->geometry()));
    expect_below_the_page();
    prompter.withdraw("Your changes have not been saved");
    ASSERT_EQ(alert_rows(*bar).size(), 1);
    EXPECT_EQ(words_of(*alert_rows(*bar)[0], "alert-title"), "Notebook storage could not be opened");
    EXPECT_TRUE(!first || !first->isVisible());
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt}));
    prompter.withdraw("Your changes have not been saved");  // nothing of it shows: nothing happens
    EXPECT_EQ(alert_rows(*bar).size(), 1);
    EXPECT_EQ(answers.size(), 2u);

    alert("Your changes have not been saved", "The disk is full.", 4);
    ASSERT_EQ(alert_rows(*bar).size(), 2);
    for (QWidget* row : alert_rows(*bar))
        if (words_of(*row, "alert-title") == "Your changes have not been saved")
            QTest::mouseClick(button_of(*row, 0), Qt::LeftButton);
    EXPECT_EQ(answers, (std::vector<std::optional<std::size_t>>{std::nullopt, std::nullopt, 40}));
    EXPECT_EQ(alert_rows(*bar).size(), 1);
    prompter.withdraw("Notebook storage could not be opened");
    EXPECT_TRUE(alert_rows(*bar).isEmpty());
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(answers.size(), 4u);
    EXPECT_EQ(page->height(), window.height());
}

// Prompts asked for before the window is shown (the start-up warning) wait, then
// open once it stands: a question over it where it stands, not at its old
// corner, an alert in its bar.
TEST_F(Prompts, APromptBeforeTheWindowOpensOverItOnceShown) {
    prompter.show({PromptLevel::Critical, "Could not open the notebook", "The file is damaged.", {"Close"}}, {});
    Prompt alert{PromptLevel::Warning, "Notebook storage could not be opened", "The file is damaged.", {"Close"}};
    alert.unasked = true;
    prompter.show(alert, {});
    prompter.set_window(&window, bar);
    window.move(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QMessageBox* box = open_box(window);
    ASSERT_TRUE(box);
    EXPECT_GE(box->width(), 420);
    expect_centred(*box);
    box->close();
    ASSERT_EQ(alert_rows(*bar).size(), 1);
    EXPECT_EQ(words_of(*alert_rows(*bar)[0], "alert-title"), "Notebook storage could not be opened");
    expect_below_the_page();
}

}  // namespace
}  // namespace pimo::platform
