// The PNG page export end to end (prepare, rasterise, encode) on a full page, an
// empty page and the largest page, and the handwriting picture of a long ink.
// Each line prints its goal beside the measured time (best of a few runs). The
// full page is measured as a first export decodes its pictures and as an export
// of a page shown in the window does, taking the pictures the window decoded;
// its text, pictures, ink and encoding are also measured alone, with their goals,
// and it is measured once more with one table cell as long as a cell may be.
// PIMO_BENCH_PARTS=1 adds the full page without each kind of content;
// PIMO_BENCH_SAVE=file.png keeps the full page's picture for a look, and
// PIMO_BENCH_LAYERS=folder its SVG layers; PIMO_BENCH_REPEAT=n only exports the
// full page n times, for a profiler.

#include <sys/resource.h>

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>

#include <chrono>
#include <map>
#include <cstdio>
#include <random>
#include <string>

#include "app/export/png.h"
#include "app/surface/pictures.h"
#include "app/platform/heap.h"
#include "app/text/fonts.h"

namespace {

using namespace pimo;

std::vector<std::uint8_t> picture_bytes(int width, int height, std::uint32_t seed) {
    QImage image(width, height, QImage::Format_RGB32);
    std::mt19937 rng(seed);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((x * 7 + static_cast<int>(seed)) % 256, (y * 3) % 256, (x ^ y) % 256));
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, "JPEG", 85);
    return {bytes.begin(), bytes.end()};
}

std::string words(std::mt19937& rng, int count) {
    static const char* vocabulary[] = {"notes", "meeting", "plan", "the", "a", "review", "budget", "draft",
                                       "idea", "follow", "up", "with", "team", "design", "release", "schedule"};
    std::uniform_int_distribution<int> pick(0, 15);
    std::string out;
    for (int i = 0; i < count; ++i) {
        if (i > 0) out += (i % 12 == 0) ? "\n" : " ";
        out += vocabulary[pick(rng)];
    }
    return out;
}

struct PageShape {
    float width, height;
    int text_notes, tables, pictures, strokes, points;
    int picture_side;
};

model::NotePage make_page(const PageShape& shape, std::uint32_t seed) {
    std::mt19937 rng(seed);
    model::NotePage page;
    page.title = "Quarterly planning";
    // A fixed date: the picture of a page is the same from one run to the next.
    page.created = model::Timestamp{1'765'800'000, 0, 3600};
    page.paper = model::PaperStyle::Ruled;
    std::uniform_real_distribution<float> x(20, shape.width - 620), y(140, shape.height - 260);
    for (int i = 0; i < shape.text_notes; ++i) {
        model::NoteBlock note;
        note.x = x(rng);
        note.y = y(rng);
        note.width = 420;
        note.height = 140;
        note.text = words(rng, 40);
        if (i % 3 == 0) {
            model::TextMark mark;
            mark.start = 0;
            mark.length = 8;
            mark.format.mut().bold = true;
            mark.format.mut().highlight = 0xFFFFF176;
            note.marks.push_back(mark);
        }
        page.blocks.push_back(std::move(note));
    }
    for (int i = 0; i < shape.tables; ++i) {
        model::NoteBlock table;
        table.kind = model::BlockKind::Table;
        table.x = x(rng);
        table.y = y(rng);
        table.width = 500;
        table.height = 42 * 8;
        for (int r = 0; r < 8; ++r) table.cells.push_back({"Item", "Owner", "Due", std::to_string(r)});
        page.blocks.push_back(std::move(table));
    }
    for (int i = 0; i < shape.pictures; ++i) {
        model::NoteBlock picture;
        picture.kind = model::BlockKind::Image;
        picture.x = x(rng);
        picture.y = y(rng);
        picture.width = 400;
        picture.height = 300;
        picture.media_type = "image/jpeg";
        picture.data = model::Data(picture_bytes(shape.picture_side, shape.picture_side * 3 / 4, seed + i));
        page.blocks.push_back(std::move(picture));
    }
    std::uniform_real_distribution<float> step(-4, 4);
    for (int i = 0; i < shape.strokes; ++i) {
        model::InkStroke stroke;
        float px = x(rng), py = y(rng);
        for (int k = 0; k < shape.points; ++k) {
            px += step(rng);
            py += step(rng);
            stroke.points.push_back({px, py, 0.5f});
        }
        stroke.tool = i % 10 == 0 ? model::DrawingTool::Highlighter : model::DrawingTool::Pen;
        page.ink.push_back(std::move(stroke));
    }
    return page;
}

double process_cpu_seconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Processor time of the whole process (every thread) in the run that was fastest:
// on a busy machine wall time says more about the neighbours than about us.
double last_best_cpu = 0;
// Where the time of the last export went, and of the fastest run's last export.
png::RasterPhases last_phases, last_best_phases;

template <class Work>
double best_seconds(int runs, Work work) {
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        const double cpu_start = process_cpu_seconds();
        const auto start = std::chrono::steady_clock::now();
        work();
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (took < best) {
            best = took;
            last_best_cpu = process_cpu_seconds() - cpu_start;
            last_best_phases = last_phases;
        }
    }
    return best;
}

void report(const char* what, const char* goal, double measured, const char* unit) {
    std::printf("%-62s goal %-10s measured %9.3f %s\n", what, goal, measured, unit);
}

// The phases of the fastest run's export: the drawing's and the encoding's wall
// time; within the drawing, the bands' time summed over the bands (they run at
// the same time) and the pictures' making, which runs beside them.
void report_phases() {
    const png::RasterPhases& p = last_best_phases;
    char bands[96];
    std::snprintf(bands, sizeof bands, "    phase: drawing %zu bands of rows at once, wall time", p.bands);
    report(bands, "-", 1e3 * p.drawing, "ms");
    report("      text, tables and paper, summed over the bands", "-", 1e3 * p.notes, "ms");
    report("      ink, summed over the bands", "-", 1e3 * p.ink, "ms");
    report("      pictures decoded and resampled, beside the bands", "-", 1e3 * p.pictures_made, "ms");
    report("      pictures waited for, summed over the bands", "-", 1e3 * p.pictures_waited, "ms");
    report("      pictures blended in, summed over the bands", "-", 1e3 * p.pictures_drawn, "ms");
    report("    phase: PNG encoding, wall time", "-", 1e3 * p.encode, "ms");
}

std::vector<std::uint8_t> last_export;

// The pictures of a page as the window decodes them for showing, by note id.
std::map<std::string, QImage> window_pictures(const model::NotePage& page) {
    std::map<std::string, QImage> out;
    for (const model::NoteBlock& note : page.blocks) {
        const auto header = surface::read_picture_header(note.data, note.media_type.str());
        if (header) out.emplace(note.id, surface::decode_picture(note.data.buffer(), *header));
    }
    return out;
}

std::size_t export_page(const model::NotePage& page, const std::map<std::string, QImage>* decoded = nullptr) {
    auto prepared = png::prepare(page, [decoded](const model::NoteBlock& note) {
        if (!decoded) return QImage();
        const auto found = decoded->find(note.id);
        return found == decoded->end() ? QImage() : found->second;
    });
    if (!prepared) {
        std::fprintf(stderr, "prepare: %s\n", prepared.error().message.c_str());
        return 0;
    }
    static const std::size_t bands = static_cast<std::size_t>(qEnvironmentVariableIntValue("PIMO_BENCH_BANDS"));
    auto bytes = std::move(*prepared).rasterize(&last_phases, bands);
    if (!bytes) {
        std::fprintf(stderr, "rasterize: %s\n", bytes.error().c_str());
        return 0;
    }
    last_export = std::move(*bytes);
    return last_export.size();
}

}  // namespace

int main(int argc, char** argv) {
    platform::keep_heap_for_reuse();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QGuiApplication app(argc, argv);
    theme::install_font_aliases();
    png::install_renderer_fonts();

    const model::NotePage full = make_page({2480, 3508, 60, 2, 4, 300, 60, 1600}, 1);
    const model::NotePage empty = make_page({1100, 760, 0, 0, 0, 0, 0, 0}, 2);
    model::NotePage largest = make_page({4096, 4096, 500, 0, 10, 50, 1000, 2000}, 3);
    // The size is set by the notes furthest out: make the page exactly 4096 × 4096.
    model::NoteBlock corner;
    corner.kind = model::BlockKind::Divider;
    corner.x = 4096 - 80 - 520;
    corner.y = 4096 - 120 - 100;
    largest.blocks.push_back(corner);

    export_page(empty);  // loads the fonts once, as the first export of a run does
    if (const int repeat = qEnvironmentVariableIntValue("PIMO_BENCH_REPEAT"); repeat > 0) {
        // Only the full page, again and again: for a profiler.
        for (int i = 0; i < repeat; ++i) export_page(full);
        return 0;
    }
    report("png export: empty page 1100 x 760", "<= 150 ms", 1e3 * best_seconds(5, [&] { export_page(empty); }), "ms");
    report("  of which prepare (full page)", "-", 1e3 * best_seconds(3, [&] { (void)png::prepare(full); }), "ms");
    if (qEnvironmentVariableIsSet("PIMO_BENCH_PARTS")) {
        model::NotePage no_ink = full;
        no_ink.ink.clear();
        report("  full page without ink", "-", best_seconds(3, [&] { export_page(no_ink); }), "s");
        model::NotePage no_pictures = full;
        std::erase_if(no_pictures.blocks, [](const model::NoteBlock& b) { return b.kind == model::BlockKind::Image; });
        report("  full page without pictures", "-", best_seconds(3, [&] { export_page(no_pictures); }), "s");
        model::NotePage no_text = full;
        std::erase_if(no_text.blocks, [](const model::NoteBlock& b) { return b.kind == model::BlockKind::Text; });
        report("  full page without text", "-", best_seconds(3, [&] { export_page(no_text); }), "s");
        model::NotePage bare = full;
        bare.blocks.clear();
        bare.ink.clear();
        report("  full page bare", "-", best_seconds(3, [&] { export_page(bare); }), "s");
    }
    report("png export: full page 2480 x 3508 (60 notes, 2 tables, 4 pictures, 300x60 ink)", "<= 0.26 s",
           best_seconds(5, [&] { export_page(full); }), "s");
    report("    the same, processor time of all threads", "-", last_best_cpu, "s");
    report_phases();
    const double full_encode = last_best_phases.encode;
    const std::map<std::string, QImage> shown = window_pictures(full);
    report("png export: the same page as shown, its pictures decoded by the window", "<= 0.26 s",
           best_seconds(5, [&] { export_page(full, &shown); }), "s");
    report("    the same, processor time of all threads", "-", last_best_cpu, "s");
    report_phases();
    {
        auto only = [&](auto keep) {
            model::NotePage part = full;
            std::erase_if(part.blocks, [&](const model::NoteBlock& b) { return !keep(b); });
            return part;
        };
        model::NotePage bare = only([](const model::NoteBlock&) { return false; });
        bare.ink.clear();
        model::NotePage text = only([](const model::NoteBlock& b) {
            return b.kind == model::BlockKind::Text || b.kind == model::BlockKind::Table;
        });
        text.ink.clear();
        model::NotePage pictures = only([](const model::NoteBlock& b) { return b.kind == model::BlockKind::Image; });
        pictures.ink.clear();
        model::NotePage ink = bare;
        ink.ink = full.ink;
        // Each kind of content alone is the export of the page holding it and the
        // paper, less the export of the paper alone.
        const double base = best_seconds(3, [&] { export_page(bare); });
        report("  full page's paper and title alone", "-", base, "s");
        report("  full page's text alone: 60 notes and 2 tables, over the paper", "<= 0.12 s",
               best_seconds(3, [&] { export_page(text); }) - base, "s");
        report("    of which laying out and writing their SVG", "-", best_seconds(3, [&] { (void)png::prepare(text); }), "s");
        report("  full page's 4 pictures alone, decoded here, over the paper", "<= 0.08 s",
               best_seconds(3, [&] { export_page(pictures); }) - base, "s");
        report("  full page's 4 pictures alone, as the window decoded them", "<= 0.05 s",
               best_seconds(3, [&] { export_page(pictures, &shown); }) - base, "s");
        report("  full page's ink alone, over the paper", "-", best_seconds(3, [&] { export_page(ink); }) - base, "s");
        report("  full page's PNG encoding (its phase above)", "<= 0.04 s", full_encode, "s");
    }
    if (const QByteArray folder = qgetenv("PIMO_BENCH_LAYERS"); !folder.isEmpty()) {
        auto prepared = png::prepare(full);
        int index = 0;
        for (const png::Layer& layer : prepared ? prepared->layers : std::vector<png::Layer>{}) {
            const auto* layer_svg = std::get_if<png::SvgLayer>(&layer);
            const std::string* svg = layer_svg ? &layer_svg->svg : nullptr;
            QFile file(QString::fromLocal8Bit(folder) + QString("/layer-%1.svg").arg(index++));
            if (svg && file.open(QIODevice::WriteOnly)) file.write(svg->data(), static_cast<qint64>(svg->size()));
        }
    }
    if (const QByteArray path = qgetenv("PIMO_BENCH_SAVE"); !path.isEmpty()) {
        QFile file(QString::fromLocal8Bit(path));
        if (file.open(QIODevice::WriteOnly)) file.write(reinterpret_cast<const char*>(last_export.data()), static_cast<qint64>(last_export.size()));
    }
    {
        // A cell holds up to 100,000 characters, of which the picture shows a few
        // dozen: the page with one such cell against the same page with short
        // cells, each exported once, as the writer does.
        model::NotePage long_cell = full;
        std::mt19937 words_rng(5);
        std::string long_text;
        while (long_text.size() < 100'000) long_text += words(words_rng, 60) + "\n";
        long_text.resize(100'000);
        for (model::NoteBlock& block : long_cell.blocks) {
            if (block.kind != model::BlockKind::Table) continue;
            block.cells.at(1).at(1) = long_text;
            break;
        }
        const double short_cells = best_seconds(1, [&] { export_page(full); });
        const double long_one = best_seconds(1, [&] { export_page(long_cell); });
        report("png export: the full page with one 100,000-character cell", "<= 1 s", long_one, "s");
        report("    the same, against the page with short cells", "<= 2 x", long_one / short_cells, "x");
    }
    report("png export: 4096 x 4096 (500 notes, 50x1000 ink, 10 pictures)", "<= 5 s",
           best_seconds(1, [&] { export_page(largest); }), "s");

    std::vector<model::InkStroke> ink;
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> step(-3, 3);
    for (int s = 0; s < 100; ++s) {
        model::InkStroke stroke;
        float px = 200.0f + static_cast<float>(s % 10) * 120.0f, py = 200.0f + static_cast<float>(s / 10) * 80.0f;
        for (int k = 0; k < 1000; ++k) stroke.points.push_back({px += step(rng), py += step(rng), 0.5f});
        ink.push_back(std::move(stroke));
    }
    report("handwriting picture: 100,000 points", "<= 300 ms",
           1e3 * best_seconds(5, [&] { (void)png::handwriting_picture(ink); }), "ms");
    report("    the same, processor time of all threads", "-", 1e3 * last_best_cpu, "ms");

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    report("peak resident memory of the run", "<= 500 MB", static_cast<double>(usage.ru_maxrss) / 1024.0, "MB");
    return 0;
}
