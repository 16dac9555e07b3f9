// Pictures of the widget kit for people to look at. Every run draws them; with
// PIMO_SNAPSHOT_DIR set they are also written there as PNG files:
//   PIMO_SNAPSHOT_DIR=/tmp/pimo ./build/tests/app_tests --gtest_filter='Gallery*'

#include <gtest/gtest.h>

#include <QDir>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "app/assets.h"
#include "app/button.h"
#include "app/fonts.h"
#include "app/icons.h"
#include "app/snapshot.h"

using namespace pimo::theme;

namespace {

// Renders and checks the picture before looking at the directory, so a run without
// PIMO_SNAPSHOT_DIR still exercises the painting. An empty variable counts as unset.
void keep(QWidget& widget, const char* file, QColor background) {
    const QImage image = pimo::snapshot::render(widget, 2.0, background);
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 0);
    const QString dir = qEnvironmentVariable("PIMO_SNAPSHOT_DIR");
    if (dir.isEmpty()) return;
    // Creates missing parent directories too, which saving an image would not do.
    QDir().mkpath(dir);
    EXPECT_TRUE(image.save(QDir(dir).filePath(file), "PNG")) << file;
}

class IconSheet : public QWidget {
public:
    // Room for 60 icons, ten to a row. More names than that would be painted below the edge of the
    // sheet, so the 6 has to grow with the list.
    IconSheet() { setFixedSize(10 * cell, 6 * cell); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setFont(ui_font(9));
        p.setPen(QColor(0x70, 0x70, 0x70));
        for (std::size_t i = 0; i < pimo::assets::icon_names.size(); ++i) {
            const std::string_view name = pimo::assets::icon_names[i];
            // Icon 23 falls in column 3 of row 2, so its cell begins at x 228, y 152. The icon, 24
            // wide and centred in the 76 of the cell, begins at x 254, y 160.
            const int x = static_cast<int>(i % 10) * cell, y = static_cast<int>(i / 10) * cell;
            paint_icon(p, QRectF(x + (cell - 24) / 2.0, y + 8, 24, 24), name, 0xFF242424);
            // The length is passed along because a string_view need not end in a null character.
            p.drawText(QRectF(x, y + 36, cell, 14), Qt::AlignCenter, QString::fromUtf8(name.data(), name.size()));
        }
    }

private:
    static constexpr int cell = 76;
};

// Lays out one button per state or form in a single palette. The row belongs to `parent` and the
// buttons to the row, so Qt deletes them all with the page.
QWidget* button_row(const Palette& palette, QWidget* parent) {
    auto* row = new QWidget(parent);
    // A child widget does not fill its own background by default, and the colour set below would
    // not show.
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
    layout->addStretch();
    return row;
}

}  // namespace

TEST(Gallery, Icons) {
    IconSheet sheet;
    keep(sheet, "icons.png", Qt::white);
}

TEST(Gallery, Buttons) {
    QWidget page;
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Each id has to be one that `find_palette` knows, as its result is dereferenced at once.
    for (const char* id : {"pimo-light", "pimo-dark", "nord", "solarized-light"}) {
        column->addWidget(button_row(*find_palette(id), &page));
    }
    column->addWidget(button_row(default_light.for_bar(), &page));
    // The page is never shown, so it is sized by hand: as large as the rows ask for, but at least
    // 640 wide. The 0 leaves the height to the size hint.
    page.resize(page.sizeHint().expandedTo(QSize(640, 0)));
    keep(page, "buttons.png", Qt::white);
}
