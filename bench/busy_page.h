/*
 * Builds the benchmark page in memory from fixed loops and one seeded generator, so repeated calls
 * give equal content. The table goes in first, then the notes in a five-column grid to its left,
 * then the ink. The picture bytes come from drawing a small image and encoding it in memory, so no
 * file is read.
 */
#pragma once
// The busy page the surface benchmarks share: a table of 476 rows and 50
// columns, 499 notes of every kind (20 pictures among them) and 500 ink
// strokes of 200 points, always the same for the same build.

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <random>
#include <string>
#include <vector>

#include "core/model.h"

namespace pimo::bench {

inline model::Data::Buffer encode(int width, int height, const char* format, QColor colour) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QPainter p(&image);
    p.setPen(Qt::white);
    p.drawLine(0, 0, width - 1, height - 1);
    // Painting has to end before the image is read for encoding.
    p.end();
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, format);
    return model::Data::Buffer(bytes.begin(), bytes.end());
}

inline model::NotePage busy_page() {
    // The fixed seed and the order of the draws determine all the ink: an added or reordered draw
    // shifts every later stroke.
    std::mt19937 rng(7);
    model::NotePage page;
    page.title = "A busy page";
    page.paper = model::PaperStyle::Grid;
    // Encoded once, outside the loop, so that picture notes add no further encoding work.
    const model::Data picture(encode(640, 480, "PNG", QColor(30, 120, 200)));
    model::NoteBlock table;
    table.kind = model::BlockKind::Table;
    // Clears the notes, whose last column ends at 48 + 4 * 320 + 300 = 1628.
    table.x = 1700;
    table.y = 140;
    table.width = 2500;
    table.height = 476 * 42;
    for (int r = 0; r < 476; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < 50; ++c) row.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
        table.cells.push_back(std::move(row));
    }
    page.blocks.push_back(table);
    int pictures = 0;
    for (int i = 0; i < 499; ++i) {
        model::NoteBlock b;
        b.x = 48 + 320.0f * float(i % 5);
        // The integer division picks the row: note 7 is in column 2, row 1, at x 688, y 260.
        b.y = 140 + 120.0f * float(i / 5);
        b.width = 300;
        b.height = 100;
        // Seven does not divide evenly into the five columns, so each kind moves across them from
        // row to row.
        switch (i % 7) {
        case 0:
        case 1:
            b.text = "Note " + std::to_string(i) + ": a paragraph of ordinary text that wraps over two lines or so.";
            b.marks = {{0, 4, model::TextFormat{.bold = true}, std::nullopt}};
            b.tags = i % 3 ? std::vector<std::string>{} : std::vector<std::string>{"Important"};
            break;
        case 2:
            b.kind = model::BlockKind::Heading;
            b.text = "Heading " + std::to_string(i);
            b.format.mut().font_size = 24;
            break;
        case 3:
            b.kind = model::BlockKind::Checklist;
            b.text = "To do " + std::to_string(i);
            b.checked = i % 2;
            break;
        case 4:
            // Notes 4, 11 and so on to 137 take the twenty pictures; from 144 on, this case gives
            // short sums as text.
            if (pictures < 20) {
                b.kind = model::BlockKind::Image;
                b.media_type = "image/png";
                b.data = picture;
                ++pictures;
            } else {
                b.text = "12*7=";
            }
            break;
        case 5:
            b.kind = model::BlockKind::Attachment;
            b.file_name = "file-" + std::to_string(i) + ".pdf";
            b.data = model::Data(model::Data::Buffer(5000, 1));
            b.height = 64;
            break;
        default:
            b.kind = model::BlockKind::Divider;
            b.height = 24;
            break;
        }
        page.blocks.push_back(std::move(b));
    }
    std::uniform_real_distribution<float> x(0, 1600), y(140, 12000), step(-3, 3);
    for (int s = 0; s < 500; ++s) {
        model::InkStroke stroke;
        stroke.tool = s % 10 == 0 ? model::DrawingTool::Highlighter : model::DrawingTool::Pen;
        stroke.width = stroke.tool == model::DrawingTool::Pen ? 3 : 12;
        // Braces evaluate left to right, so x is drawn before y.
        model::InkPoint p{x(rng), y(rng), 0.5f};
        for (int i = 0; i < 200; ++i) {
            stroke.points.push_back(p);
            // The step adds between -1 and 1, so x advances by 0 to 2 and a stroke never runs
            // backwards, while y wanders up to 3 either way.
            p.x += 1 + step(rng) / 3;
            p.y += step(rng);
        }
        page.ink.push_back(std::move(stroke));
    }
    return page;
}

}  // namespace pimo::bench
