/*
 * Moves the keyboard focus round the parts of one holder widget. The ring is collected afresh at
 * each step, so parts hidden, disabled or added since the last one are accounted for.
 */
#include "app/kit/focus_ring.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace pimo::focus_ring {

namespace {

bool takes_tab(const QWidget& widget) {
    return (widget.focusPolicy() & Qt::TabFocus) && widget.isVisible() && widget.isEnabled();
}

// The parts inside the holder that take Tab, in the window's focus order.
std::vector<QWidget*> ring_of(const QWidget& holder) {
    std::vector<QWidget*> ring;
    // Qt's focus chain is a circle through the whole window, so the walk ends back at the holder
    // and has to filter out widgets outside it.
    for (QWidget* widget = holder.nextInFocusChain(); widget && widget != &holder;
         widget = widget->nextInFocusChain()) {
        if (holder.isAncestorOf(widget) && takes_tab(*widget)) ring.push_back(widget);
    }
    return ring;
}

}  // namespace

bool step(const QWidget& holder, bool next) {
    const std::vector<QWidget*> ring = ring_of(holder);
    if (ring.empty()) return true;
    QWidget* const now = QApplication::focusWidget();
    const auto at = std::find(ring.begin(), ring.end(), now);
    QWidget* target = nullptr;
    if (at == ring.end()) {
        target = next ? ring.front() : ring.back();
    } else {
        const auto index = static_cast<std::size_t>(at - ring.begin());
        // Adding size - 1 steps back without going below zero: in a ring of 3, from 0 it gives 2.
        target = ring[(index + (next ? 1 : ring.size() - 1)) % ring.size()];
    }
    if (target != now) target->setFocus(next ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

}  // namespace pimo::focus_ring
