#pragma once
// The backlinks line "Linked from" under the page title: the first three
// linking pages as links, then "+N" for the rest, which opens a chooser. It
// moves and scales with the page; a press on it never reaches the page.

#include <QWidget>

#include <vector>

#include "app/surface/backlinks.h"
#include "app/workbench/requests.h"
#include "app/workbench/workbench.h"

namespace pimo::surface {

class BacklinksView final : public QWidget {
public:
    BacklinksView(workbench::ViewAccess workbench, BacklinkRows& rows, QWidget* parent);

    // Re-reads the rows, the zoom and the scroll; hidden without rows.
    void sync();
    const std::vector<links::Backlink>& rows() const { return rows_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void rebuild();

    const Workbench& workbench_;
    workbench::CommandRequests& commands_;
    workbench::SurfaceRequests& requests_;
    BacklinkRows& source_;
    std::vector<links::Backlink> rows_;
    float zoom_ = 0.0f;
    model::Color muted_ = 0;
    model::Color link_ = 0;
    int text_left_ = 0;  // where "Linked from" starts
};

}  // namespace pimo::surface
