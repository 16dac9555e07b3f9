/*
 * Builds, updates, sizes and paints the one dialog the workbench has open. sync() drives it: it
 * compares the modal's focus number with shown_, calls rebuild() when they differ, then refresh(),
 * and places the panel once the overlay is shown. rebuild() records in Body the widgets that
 * refresh() later brings up to date, so Body and content_ are replaced together. Clicks and key
 * actions leave through DialogRequests without touching the widgets, and their effect is seen here
 * when sync() runs again.
 */
#include "app/dialogs/modal_overlay.h"

#include <QBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <array>

#include "app/dialogs/choose_list.h"
#include "app/dialogs/dialog_parts.h"
#include "app/dialogs/palette_rows.h"
#include "app/dialogs/table_dialog_view.h"
#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/kit/focus_ring.h"
#include "app/text/fonts.h"

namespace pimo::dialogs {

namespace {

constexpr int kPadding = 22;
constexpr int kGap = 14;
constexpr int kMaxWidth = 900;
constexpr int kMargin = 16;  // between the panel and the window's edges when the window is small
constexpr int kRadius = 10;

// refresh() casts a label's index to SearchScope, so the order here has to follow the order of
// that enum's values.
constexpr std::array<const char*, 4> kScopeLabels{"All notebooks", "This notebook", "This section", "This page"};
constexpr const char* kPaperHint = "Paper suggestions: #FFF9E6, #EDF7EC, #EAF3FD, #FFF0F5, #FFFFFF";
constexpr const char* kReplaceNote =
    "Replaces note text and table cells. Page titles, tags and attachments stay unchanged. The whole replacement "
    "is one undoable action.";

// The byte count is passed along, so a null byte inside the text does not cut it short.
QString text_of(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A column of children with a gap, as wide as it is given.
QVBoxLayout* column(QWidget* host, int gap) {
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    return layout;
}

// The command palette's rows under its field ("palette-list").
class PaletteList final : public QWidget {
public:
    PaletteList(const workbench::Workbench& workbench, workbench::DialogRequests& requests, QWidget* parent)
        : QWidget(parent), workbench_(workbench), requests_(requests) {
        setObjectName("palette-list");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setCursor(Qt::PointingHandCursor);
    }

    // The height follows the number of rows: 3 rows give 3 * 40 = 120, and none still gives 40,
    // which leaves room for the "No matches" line.
    void sync() {
        if (const auto* open = palette()) setFixedHeight(palette_list_height(*open));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        if (const auto* open = palette()) paint_palette_rows(painter, *open, workbench_.palette(), rect());
    }
    void mousePressEvent(QMouseEvent* event) override { click(event, false); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { click(event, true); }

private:
    // Looked up anew on each call, because the open dialog may have closed or been replaced by
    // another kind since the last one. Null in both cases, so callers check before use.
    const command_palette::CommandPalette* palette() const {
        const auto* open = workbench_.overlays.modal ? workbench_.overlays.modal->kind.get_if<Kind::CommandPalette>() : nullptr;
        return open ? &open->palette : nullptr;
    }
    void click(QMouseEvent* event, bool twice) {
        // Accepted before the button is looked at. An ignored press would travel up to the panel,
        // whose own handler takes the focus away from the query field.
        event->accept();
        const auto* open = palette();
        if (!open || event->button() != Qt::LeftButton) return;
        // Uses the same rect() as paintEvent(), so the row found is the one drawn under the
        // pointer. Qt reports a double click as a press first, so the row is requested with false
        // and then with true.
        if (const auto row = palette_row_at(*open, rect(), event->position().toPoint()))
            requests_.palette_row(*row, twice);
    }

    const workbench::Workbench& workbench_;
    workbench::DialogRequests& requests_;
};

// The family rows of the font dialog in one bordered list.
class FontList final : public QWidget {
public:
    explicit FontList(const workbench::Workbench& workbench, QWidget* parent) : QWidget(parent), workbench_(workbench) {
        setObjectName("font-list");
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paint_list_frame(painter, rect(), workbench_.palette());
    }

private:
    const workbench::Workbench& workbench_;
};

}  // namespace

// The panel itself: background, border and corners, and the four dialog actions.
class ModalOverlay::Panel final : public QWidget {
public:
    Panel(const workbench::Workbench& workbench, workbench::DialogRequests& requests, QWidget* parent)
        : QWidget(parent), workbench_(workbench), requests_(requests) {
        setObjectName("modal");
        setFocusPolicy(Qt::StrongFocus);
        // The actions below are tied to this context. Their handlers pass the request on whatever
        // kind of dialog is open; nothing here filters by kind.
        keymap::set_context(this, "Modal");
        keymap::on_action(this, "pimo::ModalUp", [this] {
            requests_.choose_step(-1);
            return true;
        });
        keymap::on_action(this, "pimo::ModalDown", [this] {
            requests_.choose_step(+1);
            return true;
        });
        keymap::on_action(this, "pimo::ModalConfirm", [this] {
            requests_.accept_modal();
            return true;
        });
        keymap::on_action(this, "pimo::ModalCancel", [this] {
            requests_.cancel_modal();
            return true;
        });
        auto* layout = new QVBoxLayout(this);
        // place() takes the same kPadding off the width and adds it to the height when it measures
        // the content, so the two have to agree.
        layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
        layout->setSpacing(0);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = workbench_.palette();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(color_of(palette.border), 1));
        painter.setBrush(color_of(palette.background));
        // A pen of width 1 is centred on its path. Moved in by half a point, the path of a 460
        // wide panel runs from 0.5 to 459.5, and the border lies on whole pixels without being cut
        // at the edge.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    }
    // Presses on the panel's own ground stop here.
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        setFocus(Qt::MouseFocusReason);
    }

private:
    const workbench::Workbench& workbench_;
    workbench::DialogRequests& requests_;
};

// What the overlay refreshes of a body while its dialog stays open.
struct ModalOverlay::Body {
    // None of these pointers owns its widget: the widgets are descendants of content_ and are
    // deleted with it. Null or empty means that the open dialog's kind has no such part, which is
    // what refresh() goes by.
    QWidget* field = nullptr;
    ChooseList* list = nullptr;
    PaletteList* palette = nullptr;
    TableDialogView* table = nullptr;
    std::vector<FontRow*> fonts;
    FlowRow* scope_row = nullptr;
    std::vector<theme::ButtonView*> scopes;
    std::vector<theme::ButtonView*> options;
    theme::ButtonView* cancel = nullptr;
};

// The panel is constructed from workbench_ and requests_, so those two members have to stay
// declared ahead of panel_ in the class.
ModalOverlay::ModalOverlay(workbench::ViewAccess workbench, QWidget* parent)
    : QWidget(parent),
      workbench_(workbench.state),
      requests_(workbench.dialogs),
      panel_(new Panel(workbench_, requests_, this)),
      body_(std::make_unique<Body>()) {
    setObjectName("modal-backdrop");
    // With tracking on, moves without a pressed button arrive here as well, and mouseMoveEvent()
    // swallows them.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // Qt does not resize a child along with its parent unless a layout does it, so eventFilter()
    // watches the parent's resizes.
    if (parent) parent->installEventFilter(this);
    hide();
}

// Defaulted here and not in the header, because the unique_ptr can delete Body only where that
// struct is complete.
ModalOverlay::~ModalOverlay() = default;

QWidget* ModalOverlay::panel() const { return panel_; }

ChooseList* ModalOverlay::choose_list() const { return body_->list; }

// A table dialog sets no body_->field: its first view is looked up through the model, the single
// area if there is one, else the first cell of the first row. The result is null for a chooser, so
// callers have to check it.
QWidget* ModalOverlay::field_view() const {
    if (body_->table && workbench_.overlays.modal) {
        const auto* table = workbench_.overlays.modal->kind.get_if<Kind::Table>();
        if (table && table->area) return body_->table->view_of(table->area.get());
        if (table && !table->grid.empty() && !table->grid.front().empty())
            return body_->table->view_of(table->grid.front().front().get());
    }
    return body_->field;
}

int ModalOverlay::panel_width(const Kind& kind) {
    if (kind.get_if<Kind::Choose>()) return 520;
    if (kind.get_if<Kind::Table>()) return 820;
    if (kind.get_if<Kind::CommandPalette>()) return 640;
    return 460;  // prompt, colour, font, replace
}

// Safe to call repeatedly with the same dialog open: the widgets are then kept and only refreshed.
void ModalOverlay::sync() {
    if (!workbench_.overlays.modal) {
        if (content_) {
            content_->hide();
            content_->deleteLater();  // one of its parts may be handling the event that closed the dialog
            content_ = nullptr;
            // An empty Body at once, so that choose_list() and field_view() do not hand out
            // widgets that are waiting to be deleted.
            body_ = std::make_unique<Body>();
        }
        // 0 stands for no dialog, so a modal has to carry a nonzero focus number to be recognised
        // as new.
        shown_ = 0;
        hide();
        return;
    }
    const Modal& modal = *workbench_.overlays.modal;
    // The focus number serves as the dialog's identity. While it stays the same the widgets
    // survive; when one dialog directly follows another, the changed number brings the rebuild.
    const bool fresh = modal.focus != shown_;
    if (fresh) rebuild(modal);
    refresh(modal);
    if (parentWidget()) setGeometry(parentWidget()->rect());
    // Placed once shown: widgets not yet shown give no sizes to go by.
    show();
    // Needs the overlay's geometry set above, since the panel is centred in it and limited by it.
    place();
    raise();
    // Only a new dialog moves the focus. Later calls leave it where the user has put it, for
    // instance in the second field of the replace dialog.
    if (fresh) {
        // The workbench asked for the focus before this dialog's views existed.
        if (workbench_.focus() == platform::Focus::Field && field_view())
            field_view()->setFocus(Qt::OtherFocusReason);
        else if (workbench_.focus() == platform::Focus::Modal)
            panel_->setFocus(Qt::OtherFocusReason);
    }
    update();
}

void ModalOverlay::rebuild(const Modal& modal) {
    shown_ = modal.focus;
    if (content_) {
        // Hidden straight away, because deleteLater() leaves the old content in the panel's layout
        // until control returns to the event loop, and a hidden widget takes no space there.
        content_->hide();
        content_->deleteLater();
    }
    body_ = std::make_unique<Body>();
    Body& body = *body_;
    content_ = new QWidget(panel_);
    panel_->layout()->addWidget(content_);
    auto* layout = column(content_, kGap);
    const workbench::Workbench& bench = workbench_;
    // The line is created without a parent; adding it to the layout gives it to the widget that
    // the layout manages.
    auto caption = [&](QLayout* into, const char* text, double size = 12) {
        into->addWidget(new TextLine(bench, QString::fromUtf8(text), size, Ink::Muted));
    };
    // The id goes on the inner view and not on the frame, and that view is returned, so
    // field_view() yields the widget that receives the focus.
    auto frame = [&](QLayout* into, editor::Editor& field, const char* id) {
        auto* framed = new FieldFrame(bench, field);
        framed->view()->setObjectName(id);
        into->addWidget(framed);
        return framed->view();
    };

    layout->addWidget(new TextLine(bench, text_of(modal.title), 18, Ink::Text, QFont::DemiBold));

    // Holds the part that depends on the kind. Exactly one branch below can fill it, each giving
    // it a column of its own.
    auto* host = new QWidget;
    layout->addWidget(host);
    if (auto* prompt = modal.kind.get_if<Kind::Prompt>()) {
        auto* inner = column(host, 8);
        body.field = frame(inner, *prompt->field, "modal-field");
        if (prompt->hint) inner->addWidget(new TextLine(bench, text_of(*prompt->hint), 12, Ink::Muted));
    } else if (modal.kind.get_if<Kind::Choose>()) {
        auto* inner = column(host, 0);
        body.list = new ChooseList(workbench_, requests_, host);
        inner->addWidget(body.list);
    } else if (auto* color = modal.kind.get_if<Kind::Color>()) {
        auto* inner = column(host, 10);
        auto* swatches = new QWidget;
        auto* row = new QHBoxLayout(swatches);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(6);
        for (std::size_t i = 0; i < swatch_colors.size(); ++i) {
            auto* swatch = new Swatch(swatch_colors[i], swatches);
            swatch->setObjectName(QStringLiteral("swatch-%1").arg(i));
            swatch->clicked = [this, c = swatch_colors[i]] { requests_.choose_swatch(c); };
            row->addWidget(swatch);
        }
        row->addStretch(1);
        inner->addWidget(swatches);
        caption(inner, "Hex color");
        body.field = frame(inner, *color->field, "modal-field");
        inner->addWidget(new TextLine(bench, kPaperHint, 12, Ink::Muted));
    } else if (auto* font = modal.kind.get_if<Kind::Font>()) {
        auto* inner = column(host, 8);
        caption(inner, "Font family");
        auto* list = new FontList(bench, host);
        auto* rows = column(list, 0);
        // One point on each side keeps the rows off the frame that FontList paints along its edge.
        rows->setContentsMargins(1, 1, 1, 1);
        for (std::size_t i = 0; i < font_families.size(); ++i) {
            auto* row = new FontRow(bench, i, list);
            row->setObjectName(QStringLiteral("font-%1").arg(i));
            // The row passes on its index in font_families, so the request relies on both sides
            // reading that same list.
            row->clicked = [this, i] { requests_.choose_font_family(i); };
            rows->addWidget(row);
            body.fonts.push_back(row);
        }
        inner->addWidget(list);
        caption(inner, "Size (6–144)");
        body.field = frame(inner, *font->size, "modal-field");
    } else if (modal.kind.get_if<Kind::Table>()) {
        auto* inner = column(host, 0);
        body.table = new TableDialogView(workbench_, requests_, host);
        inner->addWidget(body.table);
    } else if (auto* replace = modal.kind.get_if<Kind::ReplaceText>()) {
        auto* inner = column(host, 8);
        caption(inner, "Find");
        // Only the find field is kept as body.field and so gets the focus when the dialog opens;
        // the replace field below is built the same way but not recorded.
        body.field = frame(inner, *replace->find, "modal-field");
        caption(inner, "Replace with");
        frame(inner, *replace->replace, "replace-field");
        // The buttons get just their ids here. Labels, selection and click handlers come from
        // refresh(), which sync() calls right after rebuild().
        auto* scopes = body.scope_row = new FlowRow(2);
        for (std::size_t i = 0; i < kScopeLabels.size(); ++i)
            body.scopes.push_back(new theme::ButtonView(theme::Button(QStringLiteral("r-scope-%1").arg(i)), scopes));
        inner->addWidget(scopes);
        auto* options = new QWidget;
        auto* row = new QHBoxLayout(options);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        // The position in this list is the number later given to toggle_replace_flag(): 0 for
        // "r-case" and 1 for "r-word". The labels in refresh() follow the same order.
        for (const char* id : {"r-case", "r-word"}) {
            body.options.push_back(new theme::ButtonView(theme::Button(id), options));
            row->addWidget(body.options.back());
        }
        row->addStretch(1);
        inner->addWidget(options);
        inner->addWidget(new TextLine(bench, kReplaceNote, 12, Ink::Muted));
    } else if (auto* open = modal.kind.get_if<Kind::CommandPalette>()) {
        auto* inner = column(host, 8);
        body.field = frame(inner, *open->palette.query, "modal-field");
        body.palette = new PaletteList(workbench_, requests_, host);
        inner->addWidget(body.palette);
    }

    auto* buttons = new QWidget;
    auto* row = new QHBoxLayout(buttons);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addStretch(1);
    body.cancel = new theme::ButtonView(theme::Button("modal-cancel"), buttons);
    row->addWidget(body.cancel);
    // Unlike the cancel button, this one is complete once built: its label is read from the modal
    // here and refresh() does not touch it.
    auto* accept = new AcceptButton(bench, text_of(modal.kind.accept_label()), buttons);
    accept->clicked = [this] { requests_.accept_modal(); };
    row->addWidget(accept);
    layout->addWidget(buttons);
    // When one dialog replaces another the panel is already visible, and Qt does not show a child
    // that is added to a visible parent by itself.
    content_->show();
}

// Copies the current state into widgets that exist already and creates none, so focus and views
// survive. It runs after a rebuild too, where it completes the buttons that were made with an id
// only.
void ModalOverlay::refresh(const Modal& modal) {
    Body& body = *body_;
    const auto& palette = workbench_.palette();
    if (body.list) body.list->sync();
    if (body.palette) body.palette->sync();
    if (body.table) body.table->sync();
    for (auto* row : body.fonts) row->update();
    // Set again each time, so that a changed palette reaches the button.
    if (body.cancel)
        body.cancel->set(theme::Button("modal-cancel").label("Cancel").height(30).palette(palette).on_click([this] {
            requests_.cancel_modal();
        }));
    if (const auto* replace = modal.kind.get_if<Kind::ReplaceText>()) {
        for (std::size_t i = 0; i < body.scopes.size(); ++i) {
            // Index 2, for example, ties together the button "r-scope-2", the label "This section"
            // and the SearchScope with the value 2.
            const auto scope = static_cast<SearchScope>(i);
            body.scopes[i]->set(theme::Button(QStringLiteral("r-scope-%1").arg(i))
                                    .label(kScopeLabels[i])
                                    .height(24)
                                    .palette(palette)
                                    .selected(replace->scope == scope)
                                    .on_click([this, scope] { requests_.set_replace_scope(scope); }));
        }
        // Comes after the loop so that the row is arranged with the labels in place, not with the
        // bare buttons from rebuild().
        if (body.scope_row) body.scope_row->relayout();
        const std::array<std::pair<const char*, bool>, 2> options{
            {{"Match case", replace->match_case}, {"Whole words", replace->whole_words}}};
        for (std::size_t i = 0; i < body.options.size(); ++i) {
            // The id is read back from the button, so setting the new description does not rename
            // it.
            body.options[i]->set(theme::Button(body.options[i]->button().id())
                                     .label(options[i].first)
                                     .height(24)
                                     .palette(palette)
                                     .selected(options[i].second)
                                     .on_click([this, i] { requests_.toggle_replace_flag(i); }));
        }
    }
}

void ModalOverlay::place() {
    if (!workbench_.overlays.modal || !content_) return;
    // The window's margin narrows the width, but never below 120. In a window 500 wide the command
    // palette gets min(640, 900, 468) = 468 and starts at (500 - 468) / 2 = 16. In one 100 wide it
    // gets 120 and starts at -10, so the floor wins over the margin.
    const int width = std::max(
        120, std::min({panel_width(workbench_.overlays.modal->kind), kMaxWidth, this->width() - 2 * kMargin}));
    const int inner = width - 2 * kPadding;
    // A body's own layout hears of its children's new sizes only when it is
    // activated, which Qt leaves to a later event: activated now, deepest first,
    // the panel is measured from this refresh and not from the one before.
    const QList<QLayout*> nested = content_->findChildren<QLayout*>();
    // rebuild() gives a host its layout before the widgets inside it, so findChildren() names the
    // outer layouts first and the walk goes backwards.
    for (auto it = nested.rbegin(); it != nested.rend(); ++it) (*it)->activate();
    QLayout* layout = content_->layout();
    layout->invalidate();
    // Where the height depends on the width, as with wrapped text, it has to be asked for at the
    // inner width; the plain size hint would assume some other width.
    const int wanted = (layout->hasHeightForWidth() ? layout->totalHeightForWidth(inner)
                                                    : layout->totalSizeHint().height()) +
                       2 * kPadding;
    // Content 700 high wants 744 with its padding. In a window 600 high that is cut to 568, which
    // leaves the margin of 16 above and below; the floor is 80.
    const int height = std::max(80, std::min(wanted, this->height() - 2 * kMargin));
    panel_->setGeometry((this->width() - width) / 2, (this->height() - height) / 2, width, height);
}

void ModalOverlay::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // An alpha of 51 out of 255 darkens the window by a fifth.
    painter.fillRect(rect(), QColor(0, 0, 0, 51));
    // Two soft shadows under the panel, both black at a tenth; the panel covers
    // their middle, so only the band around it is drawn.
    const QRectF panel = panel_->geometry();
    const int inset = kRadius;
    // The hole is smaller than the panel by the corner radius, so the shadow still reaches the
    // small areas outside the rounded corners.
    painter.setClipRegion(QRegion(rect()) - QRegion(panel.toRect().adjusted(inset, inset, -inset, -inset)));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    struct Shadow {
        double dy, blur, spread;
    };
    // The first shadow reaches 4.5 beyond the panel at its widest. The second is always smaller
    // than the panel (-1 at its widest) and shows only because it is shifted down by 4.
    for (const Shadow shadow : {Shadow{10, 15, -3}, Shadow{4, 6, -4}}) {
        const int steps = 6;
        for (int i = 0; i < steps; ++i) {
            // Six rectangles from large to small stand in for a blur. For the first shadow grow
            // runs from -3 + 15 * 6 / 12 = 4.5 down to -3 + 15 / 12 = -1.75, so the overlap
            // darkens towards the panel.
            const double grow = shadow.spread + shadow.blur * (steps - i) / (2.0 * steps);
            // Integer division gives 26 / 6 + 1 = 5 per layer, so six layers on top of each other
            // come to roughly a tenth.
            painter.setBrush(QColor(0, 0, 0, 26 / steps + 1));
            painter.drawRoundedRect(panel.translated(0, shadow.dy).adjusted(-grow, -grow, grow, grow), kRadius + grow,
                                    kRadius + grow);
        }
    }
}

// The backdrop stops the pointer: nothing beneath is reached and the dialog stays.
void ModalOverlay::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ModalOverlay::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ModalOverlay::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ModalOverlay::mouseMoveEvent(QMouseEvent* event) { event->accept(); }
void ModalOverlay::wheelEvent(QWheelEvent* event) { event->accept(); }

// The fields inside the panel, not the panel itself: it holds the keys only
// where the dialog has no field (a chooser).
bool ModalOverlay::focusNextPrevChild(bool next) { return focus_ring::step(*panel_, next); }

bool ModalOverlay::eventFilter(QObject* watched, QEvent* event) {
    // A hidden overlay can skip this, because sync() takes the parent's rectangle before showing
    // it. The geometry is set first, as place() reads the new size. The event is not consumed, so
    // the parent still handles its own resize.
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) {
        setGeometry(parentWidget()->rect());
        place();
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pimo::dialogs
