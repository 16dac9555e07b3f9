/*
 * Builds, places and paints the search pane around the state held by the workbench. The
 * constructor creates bare child widgets, and sync() then gives them their labels, selection and
 * click handlers from that state. place() computes the geometry from the buttons' size hints and
 * records where the labels and the count line go, and paintEvent() draws them there. A click goes
 * out as a request and changes nothing here directly; the pane shows its effect at the next
 * sync().
 */
#include "app/search/search_pane_view.h"

#include <cmath>

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include "app/editor/editor_view.h"
#include "app/kit/button.h"
#include "app/kit/icons.h"
#include "app/search/field_keys.h"
#include "app/search/search_pane.h"
#include "app/search/search_results_view.h"
#include "app/text/fonts.h"
#include "app/workbench/workbench.h"

namespace pimo::search_pane {

using theme::Button;
using theme::ButtonView;

namespace {

constexpr int kMargin = 12;
constexpr int kBoxHeight = 32;
constexpr double kBoxRadius = 4;
constexpr int kBoxPaddingLeft = 8;
constexpr int kBoxGap = 6;
constexpr int kSearchIcon = 15;
constexpr int kCloseHeight = 26;
constexpr int kOptionsBottom = 8;
constexpr int kOptionsGap = 6;
constexpr int kChoiceGap = 2;
constexpr int kToggleGap = 4;
constexpr int kChoiceHeight = 24;
constexpr double kLabelPx = 11;
constexpr double kCountPx = 12;
constexpr int kCountBottom = 6;

QString qtext(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

int text_height(double px) { return static_cast<int>(std::ceil(QFontMetricsF(theme::ui_font(px)).height())); }

// Places the buttons left to right from `left`, starting a new line where the
// next one would pass `right`; the y below the last line.
int flow(const std::array<ButtonView*, 4>& buttons, int left, int right, int y) {
    // With left 12, right 238 and buttons 100 wide, the first two start at 12 and 114. The third
    // would start at 216 and end at 316, so it moves to the next line, 26 lower.
    int x = left;
    for (ButtonView* button : buttons) {
        const QSize size = button->sizeHint();
        // The test on x keeps a button wider than the whole line at the start of its line; without
        // it, the first one would leave an empty line above.
        if (x > left && x + size.width() > right) {
            x = left;
            y += kChoiceHeight + kChoiceGap;
        }
        button->setGeometry(x, y, size.width(), kChoiceHeight);
        x += size.width() + kChoiceGap;
    }
    return y + kChoiceHeight;
}

}  // namespace

// Members are initialised in the order the class declares them, so field_box_ exists before field_
// takes it as parent. The child widgets belong to their Qt parents and are not deleted here.
SearchPaneView::SearchPaneView(workbench::ViewAccess workbench, QWidget* parent)
    : QWidget(parent),
      workbench_(&workbench.state),
      requests_(workbench.search),
      field_box_(new QWidget(this)),
      field_(new editor::EditorView(*workbench.state.finding.search.field, field_box_)),
      close_(new ButtonView(Button("close-search"), this)),
      results_(new SearchResultsView(workbench, this)) {
    setObjectName("search-pane");
    field_->setObjectName("search-pane-field");
    field_box_->setObjectName("search-pane-box");
    // The keys are bound on the box and not on the pane, so they apply only around the field.
    keep_keys_in_field(field_box_, *workbench.state.finding.search.field);
    for (std::size_t i = 0; i < scopes_.size(); ++i)
        scopes_[i] = new ButtonView(Button(QString("scope-%1").arg(i)), this);
    for (std::size_t i = 0; i < filters_.size(); ++i)
        filters_[i] = new ButtonView(Button(QString("filter-%1").arg(i)), this);
    for (std::size_t i = 0; i < flags_.size(); ++i) flags_[i] = new ButtonView(Button(QString("flag-%1").arg(i)), this);
    sync();
}

void SearchPaneView::sync() {
    if (!workbench_) return;
    const auto& pane = workbench_->finding.search;
    const theme::Palette& palette = workbench_->palette();
    // Every click reaches the workbench only while it is there.
    QPointer<const workbench::Workbench> bench = workbench_;
    // Taking the address of a reference member gives the request object itself, so the handlers
    // below capture nothing of this view.
    workbench::SearchRequests* requests = &requests_;
    close_->set(Button("close-search").icon("close").tooltip(qtext(kCloseTooltip)).height(kCloseHeight)
                    .palette(palette).on_click([bench, requests] {
                        if (bench) requests->close_search();
                    }));
    for (std::size_t i = 0; i < scopes_.size(); ++i) {
        // The index is both the place in the label table and the enum's value, so the labels must
        // keep the enum's order; the filters below work the same way.
        const auto scope = static_cast<SearchScope>(i);
        scopes_[i]->set(Button(QString("scope-%1").arg(i)).label(qtext(kScopeLabels[i])).height(kChoiceHeight)
                            .palette(palette).selected(pane.scope == scope).on_click([bench, requests, scope] {
                                if (bench) requests->set_search_scope(scope);
                            }));
    }
    for (std::size_t i = 0; i < filters_.size(); ++i) {
        const auto filter = static_cast<ContentFilter>(i);
        filters_[i]->set(Button(QString("filter-%1").arg(i)).label(qtext(kFilterLabels[i])).height(kChoiceHeight)
                             .palette(palette).selected(pane.filter == filter).on_click([bench, requests, filter] {
                                 if (bench) requests->set_search_filter(filter);
                             }));
    }
    // The order here must match kFlagLabels and the index that toggle_search_flag() receives.
    const bool flags[] = {pane.match_case, pane.whole_words};
    for (std::size_t i = 0; i < flags_.size(); ++i) {
        flags_[i]->set(Button(QString("flag-%1").arg(i)).label(qtext(kFlagLabels[i])).height(kChoiceHeight)
                           .palette(palette).selected(flags[i]).on_click([bench, requests, i] {
                               if (bench) requests->toggle_search_flag(i);
                           }));
    }
    // What the pane paints itself, under its buttons and fields: repainted only
    // when it changes, so that a key in a search field repaints that field alone.
    const QString count = QString::fromStdString(count_line(pane.filter, pane.hits.size()));
    // The positions are copied before place() overwrites them, so the comparison below notices
    // labels that moved because buttons wrapped differently. In that case the pane has to be
    // repainted even if its count and colours are the same.
    const std::array<int, 3> labels{scope_label_y_, filter_label_y_, count_y_};
    results_->sync();
    // Placing comes after the buttons have their new contents, because it works from their size
    // hints.
    place();
    if (count != count_ || palette != palette_ || labels != std::array<int, 3>{scope_label_y_, filter_label_y_, count_y_}) {
        count_ = count;
        palette_ = palette;
        update();
    }
}

void SearchPaneView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

// Runs on each resize and each sync(). It goes from top to bottom, each block starting at the y
// the one before it left behind, so a choice that wraps to another line pushes down all that
// follows, and the result list gets the height that remains.
void SearchPaneView::place() {
    const int w = width();
    // The search box: icon, field, close button.
    const QRect box(kMargin, kMargin, std::max(0, w - 2 * kMargin), kBoxHeight);
    const QSize close = close_->sizeHint();
    // QRect::right() is one less than the true edge, hence the + 1. In a pane 310 wide the box
    // spans 12 to 298, so the button ends at 295, with the same 3 pixels beside it as (32 - 26) /
    // 2 leaves above it.
    const int close_left = box.right() + 1 - 3 - close.width();
    close_->setGeometry(close_left, box.top() + (kBoxHeight - kCloseHeight) / 2, close.width(), kCloseHeight);
    const int field_left = box.left() + kBoxPaddingLeft + kSearchIcon + kBoxGap;
    // One pixel is left free above and below, so the field does not cover the outline painted by
    // the pane.
    field_box_->setGeometry(field_left, box.top() + 1, std::max(0, close_left - kBoxGap - field_left), kBoxHeight - 2);
    field_->setGeometry(field_box_->rect());

    // The options: labels painted, buttons placed.
    const int left = kMargin;
    const int right = w - kMargin;
    // The box ends at 12 + 32 = 44, so the first label starts at 56.
    int y = box.bottom() + 1 + kMargin;
    scope_label_y_ = y;
    y += text_height(kLabelPx) + kOptionsGap;
    y = flow(scopes_, left, right, y) + kOptionsGap;
    filter_label_y_ = y;
    y += text_height(kLabelPx) + kOptionsGap;
    y = flow(filters_, left, right, y) + kOptionsGap;
    int x = left;
    for (ButtonView* flag : flags_) {
        const int width = flag->sizeHint().width();
        flag->setGeometry(x, y, width, kChoiceHeight);
        x += width + kToggleGap;
    }
    y += kChoiceHeight + kOptionsBottom;

    count_y_ = y;
    y += text_height(kCountPx) + kCountBottom;
    // Right of the pane's left edge, which stays drawn.
    results_->setGeometry(1, y, std::max(0, w - 1), std::max(0, height() - y));
}

void SearchPaneView::paintEvent(QPaintEvent*) {
    if (!workbench_) return;
    const theme::Palette& palette = workbench_->palette();
    QPainter painter(this);
    painter.fillRect(rect(), QColor::fromRgba(palette.panel));
    painter.fillRect(QRect(0, 0, 1, height()), QColor::fromRgba(palette.border));

    painter.setRenderHint(QPainter::Antialiasing);
    // The half-pixel offset puts the one-pixel outline on pixel centres; on whole coordinates
    // antialiasing would spread it over two pixels. The box is computed again from the same
    // constants as in place(), so both must change together.
    const QRectF box(kMargin + 0.5, kMargin + 0.5, std::max(0, width() - 2 * kMargin) - 1.0, kBoxHeight - 1.0);
    QPainterPath outline;
    outline.addRoundedRect(box, kBoxRadius, kBoxRadius);
    painter.fillPath(outline, QColor::fromRgba(palette.background));
    painter.setPen(QPen(QColor::fromRgba(palette.border), 1));
    painter.drawPath(outline);
    theme::paint_icon(painter,
                      QRectF(kMargin + kBoxPaddingLeft, kMargin + (kBoxHeight - kSearchIcon) / 2.0, kSearchIcon,
                             kSearchIcon),
                      "search", palette.muted);

    painter.setPen(QColor::fromRgba(palette.muted));
    const int text_width = std::max(0, width() - 2 * kMargin);
    painter.setFont(theme::ui_font(kLabelPx));
    // The height is the one place() reserved for this label, so the text stays clear of the
    // buttons under it.
    painter.drawText(QRect(kMargin, scope_label_y_, text_width, text_height(kLabelPx)), Qt::AlignLeft | Qt::AlignVCenter,
                     qtext(kScopeLabel));
    painter.drawText(QRect(kMargin, filter_label_y_, text_width, text_height(kLabelPx)),
                     Qt::AlignLeft | Qt::AlignVCenter, qtext(kFilterLabel));
    painter.setFont(theme::ui_font(kCountPx));
    painter.drawText(QRect(kMargin, count_y_, text_width, text_height(kCountPx)), Qt::AlignLeft | Qt::AlignVCenter,
                     count_);
}

}  // namespace pimo::search_pane
