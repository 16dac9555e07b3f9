// Pictures of the widget kit for people to look at. Every run draws them; with
// PIMO_SNAPSHOT_DIR set they are also written there as PNG files:
//   PIMO_SNAPSHOT_DIR=/tmp/pimo ./build/tests/app_tests --gtest_filter='Gallery*'

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/kit/assets.h"
#include "app/kit/button.h"
#include "app/text/fonts.h"
#include "app/kit/icons.h"
#include "app/text/layout.h"
#include "app/kit/render_image.h"

using namespace pimo::theme;

namespace {

// Draws the widget at scale 2 on the given background and checks that the picture isn't empty. The
// checks come before the folder is looked up, so a plain run without PIMO_SNAPSHOT_DIR still
// exercises all the painting code.
void keep(QWidget& widget, const char* file, QColor background) {
    const QImage image = pimo::render_image::render(widget, 2.0, background);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 0);
    const QString dir = qEnvironmentVariable("PIMO_SNAPSHOT_DIR");
    // An unset variable and an empty one both read as an empty string, and either way nothing is
    // written.
    if (dir.isEmpty()) return;
    // The result is ignored because a folder that couldn't be made shows up as a failed save
    // below.
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(QDir(dir).filePath(file), "PNG")) << file;
}

// A grid of 10 columns and 6 rows, 760 by 456 pixels, which has room for 60 icons. The size is
// fixed, so a 61st name would be painted below the bottom edge and the row count has to grow with
// the list.
class IconSheet : public QWidget {
public:
    IconSheet() { setFixedSize(10 * cell, 6 * cell); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(ui_font(9));
        p.setPen(QColor(0x70, 0x70, 0x70));
        for (std::size_t i = 0; i < pimo::assets::icon_names.size(); ++i) {
            const std::string_view name = pimo::assets::icon_names[i];
            // Fills row by row: index 23 lands in column 3 of row 2, at x = 228 and y = 152.
            const int x = static_cast<int>(i % 10) * cell, y = static_cast<int>(i / 10) * cell;
            // The 24-pixel icon has 26 pixels free on either side and ends at y + 32, four pixels
            // above its label.
            paint_icon(p, QRectF(x + (cell - 24) / 2.0, y + 8, 24, 24), name, 0xFF242424);
            p.drawText(QRectF(x, y + 36, cell, 14), Qt::AlignCenter, QString::fromUtf8(name.data(), name.size()));
        }
    }

private:
    static constexpr int cell = 76;
};

// Builds eight buttons in differing states on the palette's own background. The row belongs to the
// parent and the buttons to the row, so the caller deletes nothing.
QWidget* button_row(const Palette& palette, QWidget* parent) {
    auto* row = new QWidget(parent);
    // A child widget doesn't fill its background by default; without this the page would show
    // through, and dark palettes would be judged against the wrong colour.
    row->setAutoFillBackground(true);
    QPalette background;
    background.setColor(QPalette::Window, QColor::fromRgba(palette.background));
    row->setPalette(background);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    layout->addWidget(new ButtonView(Button("plain").icon("undo").palette(palette), row));
    layout->addWidget(new ButtonView(Button("label").icon("page").label("New page").palette(palette).height(28), row));
    layout->addWidget(new ButtonView(Button("selected").icon("pen").label("Pen").selected().palette(palette).height(28), row));
    layout->addWidget(new ButtonView(Button("disabled").icon("redo").label("Redo").disabled().palette(palette).height(28), row));
    layout->addWidget(new ButtonView(Button("glyph").glyph("−").palette(palette).height(28), row));
    layout->addWidget(new ButtonView(Button("tab").label("Section").accent(0xFF2E7DE9).selected().palette(palette).height(30), row));
    layout->addWidget(new ButtonView(Button("large").icon("table").label("Table").large().palette(palette), row));
    layout->addWidget(new ButtonView(Button("accent").icon("check").label("Done").color(palette.accent).palette(palette).height(28), row));
    // Takes up the spare width, so the buttons stay packed at the left.
    layout->addStretch();
    return row;
}

// Paints one laid-out note with its calculator answers, on its page colour.
class NoteView : public QWidget {
public:
    // The arguments are moved into the members first, so params_ must be filled from text_ and
    // runs_; text and runs have been moved from by then.
    NoteView(std::string text, std::vector<pimo::rich_text::ByteRun> runs, pimo::model::TextFormat format, const Sheet& sheet,
             float width)
        : text_(std::move(text)), runs_(std::move(runs)), sheet_(sheet) {
        params_.ink = sheet.ink;
        params_.text = text_;
        params_.format = std::move(format);
        params_.marks = runs_;
        params_.width = width;
        params_.inset_x = 12;
        params_.inset_y = 12;
        // One layout is made just to learn the height at this width, with any fraction cut off.
        // Painting lays out again from the same params_, so changing them later would leave the
        // fixed size behind.
        setFixedSize(static_cast<int>(width), static_cast<int>(pimo::layout::layout(params_).height()));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), QColor::fromRgba(sheet_.page));
        const pimo::layout::TextLayout l = pimo::layout::layout(params_);
        l.paint(p, QPointF(0, 0));
        // The answers aren't part of the painted text: the layout gives each one its own shaped
        // text and position.
        for (const auto& answer : l.answers(params_)) answer.shaped.paint(p, answer.point);
    }

private:
    std::string text_;
    std::vector<pimo::rich_text::ByteRun> runs_;
    // Held by value, as painting happens after the constructor's argument may have gone.
    Sheet sheet_;
    pimo::layout::LayoutParams params_;
};

}  // namespace

TEST(Gallery, Text) {
    using pimo::rich_text::ByteRun;
    pimo::model::TextFormat base;
    base.font_family = "Segoe UI";
    base.font_size = 16;
    const std::string text =
        "Shopping for the week, with a few things that must not be forgotten again\n"
        "Bread and butter\n"
        "Coffee: 2*4.5+1=\n"
        "See the recipe page for the rest";
    // Starts from a fresh copy of the base each time, so no style leaks into the next.
    auto fmt = [&](auto change) {
        pimo::model::TextFormat f = base;
        change(f);
        return f;
    };
    // Runs over named stretches of the text, the rest in the base format.
    std::vector<ByteRun> runs;
    std::size_t at = 0;
    // Finds the first match from the start of the text, so the words must occur in it and the
    // calls must follow text order. "Shopping for" covers bytes 0 to 12; "not be" starts at 51, so
    // a base run 12 to 51 is added before its own run 51 to 57.
    auto run = [&](std::string_view words, pimo::model::TextFormat f, pimo::model::OptText link = std::nullopt) {
        const std::size_t start = text.find(words);
        if (start > at) runs.push_back({at, start, base, std::nullopt});
        runs.push_back({start, start + words.size(), std::move(f), std::move(link)});
        at = start + words.size();
    };
    run("Shopping for", fmt([](auto& f) { f.bold = true; }));
    run("not be", fmt([](auto& f) { f.highlight = 0xFFFFE066; }));
    run("forgotten again", fmt([](auto& f) { f.italic = true; f.color = 0xFFB03030; }));
    run("Bread and", fmt([](auto& f) { f.strike = true; }));
    run("butter", fmt([](auto& f) { f.font_size = 22; f.color = 0xFF2868B2; }));
    run("Coffee: 2*4.5+1=", fmt([](auto& f) { f.font_family = "Menlo"; }));
    run("recipe page", fmt([](auto& f) { f.color = 0xFF2868B2; }), "pimo://page/recipes");
    // Covers " for the rest", which no call above reaches.
    runs.push_back({at, text.size(), base, std::nullopt});
    pimo::model::TextFormat bullets = base;
    bullets.bullets = true;
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Both notes ask for white paper, yet the second comes out dark, since a themed palette
    // answers white with its own page colour.
    column->addWidget(new NoteView(text, runs, bullets, default_light.sheet(0xFFFFFFFF), 360));
    column->addWidget(new NoteView(text, runs, bullets, find_palette("tokyo-night")->sheet(0xFFFFFFFF), 360));
    pimo::model::TextFormat centred = base;
    centred.alignment = 1;
    centred.numbered = true;
    // No runs at all here, and the middle paragraph is empty, which shows how numbering and
    // centring treat a blank line.
    column->addWidget(new NoteView("Centred and numbered\n\nthird paragraph, wrapped over two lines here", {}, centred,
                                   default_dark.sheet(0xFFFFFFFF), 360));
    // The page is never shown, so it has to be given its layout's size before it is drawn.
    page.adjustSize();
    keep(page, "text.png", Qt::white);
}

TEST(Gallery, Icons) {
    IconSheet sheet;
    keep(sheet, "icons.png", Qt::white);
}

TEST(Gallery, Buttons) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The lookup is dereferenced unchecked, so each id must be in the palette table.
    for (const char* id : {"pimo-light", "pimo-dark", "nord", "solarized-light"}) {
        column->addWidget(button_row(*find_palette(id), &page));
    }
    column->addWidget(button_row(default_light.for_bar(), &page));
    // Takes the layout's size but at least 640 wide; the 0 leaves the height alone.
    page.resize(page.sizeHint().expandedTo(QSize(640, 0)));
    keep(page, "buttons.png", Qt::white);
}
