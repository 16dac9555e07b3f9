/*
 * Draws a fixed-size rounded box with an icon and hosts an editor over the workbench's title field
 * beside it. The constructor makes the editor a child of the box, resizeEvent places it, and
 * paintEvent draws just the background and the icon. Both handlers rely on the same padding and
 * icon size, which keeps the text clear of the icon.
 */
#include "app/search/title_search_view.h"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

#include "app/editor/editor_view.h"
#include "app/kit/icons.h"
#include "app/search/field_keys.h"
#include "app/workbench/workbench.h"

namespace pimo::search_pane {

namespace {

constexpr int kPaddingLeft = 6;
constexpr int kIcon = 14;
constexpr double kRadius = 4;

}  // namespace

TitleSearchView::TitleSearchView(const workbench::Workbench& workbench, QWidget* parent)
    : QWidget(parent), field_(new editor::EditorView(*workbench.finding.search.title_field, this)) {
    setObjectName("search-field");
    setFixedSize(kWidth, kHeight);
    field_->setObjectName("title-search-field");
    keep_keys_in_field(this, *workbench.finding.search.title_field);
}

void TitleSearchView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // 6 + 14 = 20, so at the fixed width of 240 the editor gets 220.
    const int left = kPaddingLeft + kIcon;
    field_->setGeometry(left, 0, std::max(0, width() - left), height());
}

void TitleSearchView::paintEvent(QPaintEvent*) {
    // The title bar's palette: the window's own, else the light one's colours.
    const theme::Palette& palette = theme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    box.addRoundedRect(QRectF(rect()), kRadius, kRadius);
    painter.fillPath(box, QColor::fromRgba(palette.search));
    theme::paint_icon(painter, QRectF(kPaddingLeft, (height() - kIcon) / 2.0, kIcon, kIcon), "search",
                      palette.search_muted);
}

}  // namespace pimo::search_pane
