/*
 * Builds the File view's widgets once and refreshes them from the workbench. The constructor makes
 * the command column and the scrolling body; `sync` hides the view while its flag is off, and
 * otherwise sets texts, colours and click handlers, matches the notebook cards to the workspace
 * and covers the parent. Clicks change nothing here directly: they leave as requests or commands
 * through the view context, and the result shows at the next `sync`.
 */
#include "app/window/file_view.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

#include "app/kit/button.h"
#include "app/kit/focus_ring.h"
#include "app/keys/binding_rows.h"
#include "app/keys/keymap.h"
#include "app/kit/icons.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;
using workbench::Cmd;

namespace {

constexpr int kCardWidth = 620;

struct Entry {
    const char* label;
    Cmd command;
};

// An entry's position is also its button's index in `entries_` and the number in its object name:
// "backstage-0" is New notebook. Reordering the table therefore renames the buttons.
constexpr Entry kEntries[] = {
    {"New notebook", Cmd::NewNotebook},       {"Open / Import", Cmd::Import},
    {"Save", Cmd::Save},                       {"Export notebook", Cmd::ExportBackup},
    {"Export Markdown", Cmd::ExportMarkdown}, {"Export HTML", Cmd::ExportHtml},
    {"Export PNG", Cmd::ExportPng},           {"About Pimo", Cmd::About},
};

// A box with a 1-point border and rounded corners around its layout.
class Framed : public QWidget {
public:
    // Keeps a reference to the workbench, which must outlive the box. The palette is looked up at
    // paint time, so a change of colours needs only a repaint.
    Framed(const workbench::Workbench& workbench, QWidget* parent) : QWidget(parent), workbench_(workbench) {
        setMaximumWidth(kCardWidth);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        painter.setPen(qcolor(workbench_.palette().border));
        painter.drawPath(path);
    }
    const workbench::Workbench& workbench_;
};

// Shows whether updates are checked once a day; a click switches it.
class AutomaticSwitch final : public Clickable {
public:
    AutomaticSwitch(const workbench::Workbench& workbench, QWidget* parent)
        : Clickable(QString::fromUtf8(update::kAutomaticId.data(), static_cast<int>(update::kAutomaticId.size())),
                    parent),
          workbench_(workbench),
          label_(new TextElement("update-automatic-label", this)) {
        auto* row = new QHBoxLayout(this);
        // The left margin leaves room for the 16-point box that `paintEvent` draws and an 8-point
        // gap. `UpdateCard::sync` adds the same sum when it fixes the switch's width.
        row->setContentsMargins(16 + 8, 0, 0, 0);
        row->addWidget(label_);
    }
    // The one place where the shown state changes. A click does not touch `on_`; it sends a
    // request, and the box follows when the setting comes back through `UpdateCard::sync`.
    void set(bool on) {
        on_ = on;
        label_->set(QString::fromUtf8(update::kAutomaticLabel.data(), static_cast<int>(update::kAutomaticLabel.size())),
                    13, workbench_.palette().text);
        update();
    }
    bool on() const { return on_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const auto& palette = workbench_.palette();
        // Centres the box vertically. The 15-point square starts on a half point, so with its
        // 1-point outline it fills 16 whole points: at height 30 its top is 7.5 and the outline
        // spans 7 to 23.
        const QRectF box(0.5, (height() - 16) / 2.0 + 0.5, 15, 15);
        QPainterPath path;
        path.addRoundedRect(box, 3, 3);
        if (on_) {
            painter.fillPath(path, qcolor(palette.accent));
            painter.setPen(qcolor(palette.accent));
            painter.drawPath(path);
            theme::paint_icon(painter, QRectF(box.left() + 2, box.top() + 2, 12, 12), "check", palette.on_accent);
        } else {
            painter.setPen(qcolor(palette.muted));
            painter.drawPath(path);
        }
    }

private:
    const workbench::Workbench& workbench_;
    TextElement* label_;
    bool on_ = false;
};

}  // namespace

// Adds up the pages of the notebook's sections. Two sections with 3 and 4 pages give "2 sections ·
// 7 pages · Stored on this computer".
std::string notebook_line(const model::Notebook& notebook) {
    std::size_t pages = 0;
    for (const auto& section : notebook.sections) pages += section.pages.size();
    return std::to_string(notebook.sections.size()) + " sections · " + std::to_string(pages) +
           " pages · Stored on this computer";
}

std::string storage_line(const std::string& db_path) {
    return "Your notebooks are kept in " + db_path +
           " on this computer. Export a .kestrelia backup to transfer them or keep another copy. Notebook files of "
           "other programs and cloud synchronization are not supported.";
}

// One notebook's card, with the icon at the left and the title above the line of counts. It is
// built blank and holds no notebook of its own: `set` fills in everything shown, so a card can
// pass to another notebook when the list changes.
class NotebookCard final : public Framed {
public:
    NotebookCard(const workbench::Workbench& workbench, QWidget* parent)
        : Framed(workbench, parent),
          icon_(new IconElement("", this)),
          title_(new TextElement("", this)),
          line_(new TextElement("", this)) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(22, 22, 22, 22);
        row->setSpacing(18);
        row->addWidget(icon_, 0, Qt::AlignVCenter);
        auto* stack = new QVBoxLayout;
        stack->setSpacing(5);
        stack->addWidget(title_);
        stack->addWidget(line_);
        row->addLayout(stack, 1);
        // With the Ignored policy the layout disregards the text's own width, so a long title
        // cannot force the card wider.
        title_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        line_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void set(std::size_t index, const model::Notebook& notebook) {
        const auto& palette = workbench_.palette();
        setObjectName(QString("notebook-card-%1").arg(index));
        icon_->set("book", notebook.color, 40);
        title_->set(qtext(notebook.title), 18, palette.text, 600);
        line_->set(qtext(notebook_line(notebook)), 12, palette.muted);
        line_->setObjectName(QString("notebook-card-line-%1").arg(index));
    }

private:
    IconElement* icon_;
    TextElement* title_;
    TextElement* line_;
};

// The card for update status and settings. The switch's handler is connected once in the
// constructor, while the button receives its description and handler anew at each `sync`. It
// stores no update state: status, running check and setting are read from the workbench.
class UpdateCard final : public Framed {
public:
    UpdateCard(ViewContext& context, QWidget* parent)
        : Framed(context.workbench, parent),
          context_(context),
          title_(new TextElement("update-title", this)),
          line_(new TextElement("update-line", this)),
          check_(new ButtonView(Button("update-check"), this)),
          automatic_(new AutomaticSwitch(context.workbench, this)),
          note_(new TextElement("update-note", this)) {
        setObjectName("update-card");
        auto* stack = new QVBoxLayout(this);
        stack->setContentsMargins(22, 22, 22, 22);
        stack->setSpacing(10);
        stack->addWidget(title_);
        stack->addWidget(line_);
        auto* row = new QHBoxLayout;
        row->setSpacing(18);
        row->addWidget(check_);
        row->addWidget(automatic_);
        row->addStretch(1);
        stack->addLayout(row);
        stack->addWidget(note_);
        line_->set_wrap(true);
        note_->set_wrap(true);
        automatic_->setMinimumHeight(30);
        automatic_->on_click([this](QMouseEvent&) { context_.requests.toggle_automatic_updates(); });
    }

    void sync() {
        const auto& workbench = context_.workbench;
        const auto& palette = workbench.palette();
        const update::Updates& updates = workbench.updates();
        title_->set(QString::fromUtf8(update::kCardTitle.data(), static_cast<int>(update::kCardTitle.size())), 18,
                    palette.text, 600);
        line_->set(qtext(update::card_line(updates.status)), 13, palette.text);
        check_->set(Button("update-check").label("Check for Updates").height(30)
                        .selected(workbench.update_check_active()).on_click([this] {
            context_.requests.check_for_updates(true);
        }));
        automatic_->set(workbench.automatic_updates());
        // Box, gap and label together. This has to follow `set`, which gives the label the text
        // being measured, and it relies on the label being the switch's only `TextElement`.
        automatic_->setFixedWidth(16 + 8 + automatic_->findChild<TextElement*>()->natural_width());
        note_->set(qtext(update::card_note()), 12, palette.muted);
    }

private:
    ViewContext& context_;
    TextElement* title_;
    TextElement* line_;
    ButtonView* check_;
    AutomaticSwitch* automatic_;
    TextElement* note_;
};

// Members are initialised in the order the class declares them. `column_` must come before
// `back_`, and `content_` before the texts and the update card, because these take them as
// parents.
FileView::FileView(ViewContext& context, QWidget* parent)
    : QWidget(parent),
      context_(context),
      column_(new QWidget(this)),
      back_(new ButtonView(Button("back"), column_)),
      body_(bare_scroll(this, true)),
      content_(new QWidget),
      heading_(new TextElement("backstage-title", content_)),
      subtitle_(new TextElement("backstage-subtitle", content_)),
      storage_(new TextElement("backstage-storage", content_)),
      update_(new UpdateCard(context, content_)) {
    setObjectName("backstage");
    column_->setObjectName("backstage-commands");
    column_->setFixedWidth(190);
    auto* commands = new QVBoxLayout(column_);
    commands->setContentsMargins(16, 44, 16, 16);
    commands->setSpacing(4);
    commands->addWidget(back_);
    // The buttons have only their names here; `sync` adds labels and handlers before the view is
    // first shown.
    for (std::size_t n = 0; n < std::size(kEntries); ++n) {
        auto* entry = new ButtonView(Button(QString("backstage-%1").arg(n)), column_);
        commands->addWidget(entry);
        entries_.push_back(entry);
    }
    commands->addStretch(1);

    body_->setObjectName("backstage-body");
    stack_ = new QVBoxLayout(content_);
    stack_->setContentsMargins(42, 30, 42, 32);
    stack_->setSpacing(22);
    stack_->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Heading and subtitle hold places 0 and 1 of the layout, and `sync` inserts the cards from
    // place 2 on. A widget added above the cards would need that number changed too.
    stack_->addWidget(heading_);
    stack_->addWidget(subtitle_);
    stack_->addWidget(storage_);
    stack_->addWidget(update_);
    stack_->addStretch(1);
    storage_->set_wrap(true);
    storage_->setMaximumWidth(kCardWidth);
    // `content_` was created without a parent and is handed to the scroll area here, once its
    // layout is in place.
    set_scroll_content(body_, content_);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(column_);
    row->addWidget(body_, 1);
    // While shown it holds the keys; in its key context the window's keys that
    // act on the page, its notes or the page list do nothing.
    setFocusPolicy(Qt::ClickFocus);
    keymap::set_context(this, keys::file_view_context);
    hide();
}

bool FileView::focusNextPrevChild(bool next) { return focus_ring::step(*this, next); }

void FileView::sync() {
    const auto& workbench = context_.workbench;
    // Nothing is refreshed while the view is closed, so the `sync` that opens it brings everything
    // up to date before `show`.
    if (!workbench.view_flags.show_file_view) {
        hide();
        return;
    }
    const auto& palette = workbench.palette();
    // The column is painted in the bar colour, so its buttons use the palette derived for that
    // background.
    const auto bar = palette.for_bar();
    back_->set(Button("back").label("←  Back").height(42).palette(bar).full_width().on_click([this] {
        context_.requests.close_file_view();
    }));
    for (std::size_t n = 0; n < entries_.size(); ++n) {
        // A copy for the handler to capture, as this local ends with the loop's pass.
        const Cmd command = kEntries[n].command;
        entries_[n]->set(Button(QString("backstage-%1").arg(n)).label(kEntries[n].label).height(40).palette(bar)
                             .full_width().on_click([this, command] {
                                 // The view closes before the command runs.
                                 context_.requests.close_file_view();
                                 context_.run(command, std::nullopt);
                             }));
    }
    heading_->set("Your notebooks", 32, palette.text);
    subtitle_->set("A place for everything you want to remember.", 15, palette.muted);

    const auto& notebooks = workbench.workspace().notebooks;
    // Cards are reused, and only the difference in number is removed or added. With 3 cards and 5
    // notebooks, the new ones go to layout places 5 and 6, below the existing cards and above the
    // storage line.
    while (cards_.size() > notebooks.size()) {
        // Hidden at once, because the card stays in the layout until the event loop deletes it.
        cards_.back()->hide();
        cards_.back()->deleteLater();
        cards_.pop_back();
    }
    while (cards_.size() < notebooks.size()) {
        auto* card = new NotebookCard(workbench, content_);
        stack_->insertWidget(static_cast<int>(2 + cards_.size()), card);
        cards_.push_back(card);
    }
    // Cards that were kept are set again as well: a notebook may have been renamed, recoloured or
    // moved to another index.
    for (std::size_t i = 0; i < notebooks.size(); ++i) cards_[i]->set(i, notebooks[i]);
    storage_->set(qtext(storage_line(workbench.saving.path().string())), 13, palette.muted);
    update_->sync();
    // Takes the parent's whole rectangle, and `raise` below puts the view above its sibling
    // widgets.
    if (parentWidget()) setGeometry(parentWidget()->rect());
    show();
    raise();
    update();
}

void FileView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto& palette = context_.workbench.palette();
    painter.fillRect(rect(), qcolor(palette.background));
    // The column is a plain widget that draws no background itself, so its area is painted here,
    // beneath its buttons.
    painter.fillRect(column_->geometry(), qcolor(palette.bar));
}

void FileView::mousePressEvent(QMouseEvent* event) {
    // Presses on the File view stop here.
    event->accept();
}

}  // namespace pimo::window
