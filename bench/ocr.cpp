// Text recognition with a warm engine: a note-sized picture and a screenshot;
// how long the UI thread goes without serving a 1 ms timer while a chain of 20
// pictures is read, and while a first start works through 200 unread pictures;
// and listing the sources of 1,000 pictures and 1,000 inked pages once memoised.
// Run it on an idle machine: every figure is wall time, and the UI gaps measure
// the scheduler as much as the program (the baseline lines show how much).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <QBuffer>
#include <QElapsedTimer>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QTimer>

#include "app/platform/clipboard.h"
#include "app/recognition/recognition.h"
#include "app/recognition/tesseract.h"
#include "app/recognition/timer.h"
#include "app/recognition/worker.h"

namespace {

using namespace pimo;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* what, const char* goal, double measured_ms) {
    std::printf("%-62s goal %-9s measured %10.2f ms\n", what, goal, measured_ms);
    std::fflush(stdout);
}

std::vector<std::uint8_t> png_of(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return {bytes.begin(), bytes.end()};
}

// Typed lines as a note picture holds them.
std::vector<std::uint8_t> note_picture(int number) {
    QImage image(900, 160, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font("DejaVu Sans");
    font.setPixelSize(24);
    painter.setFont(font);
    painter.setPen(QColor(0x24, 0x24, 0x24));
    const char* lines[] = {"Meeting notes for the quarterly review %1", "Budget approved for the new reading room",
                           "Call the printer about the spring catalogue", "Next steps: draft, review and publish"};
    for (int i = 0; i < 4; ++i) {
        QString line(lines[i]);
        if (i == 0) line = line.arg(number);
        painter.drawText(16, 32 + i * 36, line);
    }
    painter.end();
    return png_of(image);
}

// A window-like screenshot: a sidebar, a title band and columns of small UI text.
std::vector<std::uint8_t> screenshot() {
    QImage image(2000, 1500, QImage::Format_RGB32);
    image.fill(QColor(0xF7, 0xF7, 0xF8));
    QPainter painter(&image);
    painter.fillRect(0, 0, 2000, 64, QColor(0x2B, 0x57, 0x9A));
    painter.fillRect(0, 64, 320, 1436, QColor(0xEC, 0xEC, 0xEE));
    QFont font("DejaVu Sans");
    font.setPixelSize(14);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(24, 40, "Pimo - Project notebook - Planning");
    painter.setPen(QColor(0x20, 0x20, 0x20));
    for (int row = 0; row < 60; ++row) painter.drawText(24, 96 + row * 22, QString("Section %1 of the notebook").arg(row));
    for (int column = 0; column < 2; ++column)
        for (int row = 0; row < 62; ++row)
            painter.drawText(360 + column * 820, 100 + row * 22,
                             QString("Item %1: check the delivery dates and the open invoices").arg(row + column * 62));
    painter.end();
    return png_of(image);
}

double thread_cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// The median wall time of reading the picture; `cpu_ms` gets the median processor
// time of this thread, which a busy machine does not inflate.
double median_read(ocr::Recogniser& engine, const std::vector<std::uint8_t>& picture, int runs, double* cpu_ms = nullptr) {
    std::vector<double> times, cpu;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        const auto text = engine.read_text(picture);
        times.push_back(ms_since(start));
        cpu.push_back(thread_cpu_ms() - cpu_start);
        if (!text) {
            std::fprintf(stderr, "read failed: %s\n", text.error().message.c_str());
            std::exit(1);
        }
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    if (cpu_ms) *cpu_ms = cpu[cpu.size() / 2];
    return times[times.size() / 2];
}

model::Workspace pictures_workspace(int count, const std::vector<std::vector<std::uint8_t>>& bytes) {
    model::Workspace ws;
    ws.notebooks.resize(1);
    ws.notebooks[0].sections.resize(1);
    model::NotePage page;
    for (int i = 0; i < count; ++i) {
        model::NoteBlock block;
        block.kind = model::BlockKind::Image;
        block.data = model::Data(model::Data::Buffer(bytes[static_cast<std::size_t>(i) % bytes.size()]));
        page.blocks.push_back(std::move(block));
    }
    ws.notebooks[0].sections[0].pages.emplace_back(std::move(page));
    return ws;
}

// Runs the UI thread's event loop until `done`, returning the longest gap between
// ticks of a 1 ms timer.
struct Gaps {
    double longest = 0;
    double p99 = 0;
    double elapsed_ms = 0;
};

template <class Done>
Gaps gaps_until(Done done, double give_up_ms) {
    QElapsedTimer clock;
    clock.start();
    double last = 0;
    std::vector<double> gaps;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const double now = static_cast<double>(clock.nsecsElapsed()) / 1e6;
        gaps.push_back(now - last);
        last = now;
    });
    tick.start(1);
    while (!done() && static_cast<double>(clock.elapsed()) < give_up_ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    Gaps result;
    result.elapsed_ms = static_cast<double>(clock.elapsed());
    if (gaps.empty()) return result;
    std::sort(gaps.begin(), gaps.end());
    result.longest = gaps.back();
    result.p99 = gaps[gaps.size() * 99 / 100];
    return result;
}

void report_gaps(const char* what, const Gaps& measured) {
    report(what, "<= 16", measured.longest);
    report("    99th percentile of the gaps", "-", measured.p99);
    // The same time with nothing read: what the machine's own load costs the UI thread.
    const Gaps idle = gaps_until([] { return false; }, measured.elapsed_ms);
    report("    baseline: longest gap with nothing read, same duration", "-", idle.longest);
    report("    baseline: 99th percentile", "-", idle.p99);
}

class NoClipboard final : public Clipboard {
public:
    std::optional<std::string> text() const override { return std::nullopt; }
    void set_text(const std::string&) override {}
};

struct Window {
    explicit Window(model::Workspace ws, ocr::Executor& executor) : session(std::move(ws)) {
        ocr::Seams seams;
        seams.session = &session;
        seams.clipboard = &clipboard;
        seams.set_status = [](const std::string&) {};
        seams.error_line = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
        recognition = std::make_unique<ocr::Recognition>(std::move(seams), executor, std::make_unique<ocr::QtTimer>());
    }
    Session session;
    NoClipboard clipboard;
    std::unique_ptr<ocr::Recognition> recognition;
};

// Reads at once on the calling thread with an engine that finds no text.
class AtOnce final : public ocr::Executor, ocr::Recogniser {
public:
    void run(Work work, Done done) override {
        work(*this);
        done();
    }
    ocr::ReadResult read_text(std::span<const std::uint8_t>) override { return std::string(); }
};

void reading_speed() {
    ocr::TesseractRecogniser engine;
    const auto note = note_picture(1);
    (void)median_read(engine, note, 1);  // warms the engine
    double cpu = 0;
    report("note picture 900 x 160, four typed lines, warm engine", "<= 300", median_read(engine, note, 5, &cpu));
    report("    the same, processor time of the reading thread", "<= 300", cpu);
    report("screenshot 2000 x 1500, warm engine", "<= 3000", median_read(engine, screenshot(), 3, &cpu));
    report("    the same, processor time of the reading thread", "<= 3000", cpu);
}

void chain_of_twenty() {
    Gaps gaps;
    {
        std::vector<std::vector<std::uint8_t>> notes;
        for (int i = 0; i < 20; ++i) notes.push_back(note_picture(i));
        ocr::Worker worker(std::make_unique<ocr::TesseractRecogniser>());
        Window window(pictures_workspace(20, notes), worker);
        window.recognition->start_recognition();
        gaps = gaps_until([&] { return window.recognition->cache().size() == 20; }, 120'000);
        if (window.recognition->cache().size() != 20) std::fprintf(stderr, "the chain did not finish\n");
    }
    report_gaps("longest UI gap between 1 ms ticks, chain of 20 pictures", gaps);
}

void first_start() {
    Gaps gaps;
    {
        // Pictures of 1 MiB each (typed lines, then padding a decoder skips after the
        // end of the PNG): a first start hashes all 200 before it can tell what is stale.
        std::vector<std::vector<std::uint8_t>> notes;
        for (int i = 0; i < 200; ++i) {
            notes.push_back(note_picture(i));
            notes.back().resize(1 << 20, 0);
        }
        ocr::Worker worker(std::make_unique<ocr::TesseractRecogniser>());
        Window window(pictures_workspace(200, notes), worker);
        const auto start = Clock::now();
        window.recognition->start_recognition();
        report("first start, 200 unread pictures of 1 MiB: start call", "<= 16", ms_since(start));
        // Input stays served while the first pictures are read.
        gaps = gaps_until([] { return false; }, 5'000);
        std::printf("    (%zu of 200 read in the first 5 s)\n", window.recognition->cache().size());
    }
    report_gaps("first start, 200 unread pictures of 1 MiB: longest UI gap, 5 s", gaps);
}

void listing() {
    // 1,000 distinct pictures on 100 pages, and 1,000 pages with handwriting.
    model::Workspace ws;
    ws.notebooks.resize(1);
    ws.notebooks[0].sections.resize(2);
    for (int p = 0; p < 100; ++p) {
        model::NotePage page;
        for (int i = 0; i < 10; ++i) {
            model::NoteBlock block;
            block.kind = model::BlockKind::Image;
            model::Data::Buffer bytes(4096, static_cast<std::uint8_t>(i));
            bytes[0] = static_cast<std::uint8_t>(p);
            block.data = model::Data(std::move(bytes));
            page.blocks.push_back(std::move(block));
        }
        ws.notebooks[0].sections[0].pages.emplace_back(std::move(page));
    }
    for (int p = 0; p < 1000; ++p) {
        model::NotePage page;
        for (int s = 0; s < 20; ++s) {
            model::InkStroke stroke;
            for (int k = 0; k < 50; ++k) stroke.points.push_back({float(k), float(s * 10 + p % 7)});
            page.ink.push_back(std::move(stroke));
        }
        ws.notebooks[0].sections[1].pages.emplace_back(std::move(page));
    }
    AtOnce executor;
    Window window(std::move(ws), executor);
    window.recognition->start_recognition();  // reads everything at once, filling the memos
    if (window.recognition->cache().size() != 2000) std::fprintf(stderr, "not every source was read\n");
    std::vector<double> times, cpu;
    for (int i = 0; i < 100; ++i) {
        const auto start = Clock::now();
        const double cpu_start = thread_cpu_ms();
        window.recognition->recognize_next();
        cpu.push_back(thread_cpu_ms() - cpu_start);
        times.push_back(ms_since(start));
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    report("listing 1,000 pictures and 1,000 inked pages, memoised", "<= 5", times[times.size() / 2]);
    report("    the same, processor time", "<= 5", cpu[cpu.size() / 2]);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    // "--listing" measures the listing alone, which needs no engine.
    if (argc < 2 || std::string_view(argv[1]) != "--listing") {
        reading_speed();
        chain_of_twenty();
        first_start();
    }
    listing();
    return 0;
}
