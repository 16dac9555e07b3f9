// A merge that brings another copy's version of a 2 MiB note into its edit: the
// diff of the two texts and the writer's selection carried through it. With a
// few changes spread over the note, one line repeated with a word near each end,
// a pattern of three letters repeated with a word near each end (many diagonals
// match far), the cases where the diff gives up at its budget (two unrelated
// texts, in Latin, Cyrillic and ideographs); one letter repeated with one more
// in the middle (a single word of 2 MiB); two pasted paragraphs of 600
// characters; words of 4,000 letters that share all but their last, each
// changed in its last letter (long snakes the budget ends); emoji with a space
// in five, two words put in 1 MB apart, and two unrelated such texts
// (characters beyond the first plane classed on every visit).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/editor/editor_text.h"
#include "core/limits.h"
#include "core/text.h"

namespace {

using pimo::editor::Selection;

constexpr std::size_t kNoteBytes = pimo::limits::max_text_units;

// The letters words are made of: `count` code points from `first` on.
struct Alphabet {
    char32_t first = U'a';
    int count = 26;
};
constexpr Alphabet kLatin{U'a', 26};
constexpr Alphabet kCyrillic{U'\u0430', 32};

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The longest start of `text` within `bytes` that ends on a character boundary.
void cut_to(std::string& text, std::size_t bytes) {
    while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    text.resize(bytes);
}

// Words from a vocabulary in lines of a few hundred bytes.
std::string make_text(std::uint32_t seed, Alphabet alphabet = kLatin) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> length(2, 10), letter(0, alphabet.count - 1), words(30, 90);
    std::vector<std::string> vocabulary;
    for (int i = 0; i < 3000; ++i) {
        std::string word;
        for (int k = length(rng); k > 0; --k) append_utf8(word, alphabet.first + static_cast<char32_t>(letter(rng)));
        vocabulary.push_back(std::move(word));
    }
    std::uniform_int_distribution<std::size_t> pick(0, vocabulary.size() - 1);
    std::string text;
    int left = words(rng);
    while (text.size() < kNoteBytes) {
        text += vocabulary[pick(rng)];
        text += --left == 0 ? '\n' : ' ';
        if (left == 0) left = words(rng);
    }
    cut_to(text, kNoteBytes);
    return text;
}

// Ideographs and kana in sentences, with no spaces, as Chinese and Japanese are written.
std::string make_ideographs(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> ideograph(0x4E00, 0x9FA5), kana(0x3041, 0x3093), kind(0, 9), sentence(20, 60);
    std::string text;
    int left = sentence(rng);
    while (text.size() < kNoteBytes) {
        append_utf8(text, static_cast<char32_t>(kind(rng) < 7 ? ideograph(rng) : kana(rng)));
        if (--left > 0) continue;
        append_utf8(text, U'\u3002');
        if (kind(rng) == 0) text += '\n';
        left = sentence(rng);
    }
    cut_to(text, kNoteBytes);
    return text;
}

// Emoji of the Emoticons and Pictographs blocks, a space after every fourth.
std::string make_emoji(std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> emoji(0x1F300, 0x1F64F);
    std::string text;
    for (int i = 1; text.size() < kNoteBytes; ++i) {
        append_utf8(text, static_cast<char32_t>(emoji(rng)));
        if (i % 4 == 0) text += ' ';
    }
    cut_to(text, kNoteBytes);
    return text;
}

// Words of `letters` letters, all alike but for the last, which is `last`.
std::string make_long_words(std::size_t letters, char last) {
    std::string word;
    for (std::size_t i = 0; i + 1 < letters; ++i) word += static_cast<char>('a' + i * 7 % 26);
    word += last;
    std::string text;
    while (text.size() + word.size() < kNoteBytes) text += word + ' ';
    text.pop_back();
    return text;
}

// `text` with `count` words put in at places spread over it, on word edges.
std::string with_words(std::string text, int count) {
    for (int i = count; i > 0; --i) {
        std::size_t at = text.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(count + 1);
        at = text.find(' ', at);
        text.insert(at, " qa00" + std::to_string(i));
    }
    return text;
}

struct Texts {
    std::string before;
    std::string after;
};

const Texts& texts(int which) {
    static std::map<int, Texts> made;
    auto [it, fresh] = made.try_emplace(which);
    if (!fresh) return it->second;
    Texts& t = it->second;
    switch (which) {
        case 0:  // a few words spread over the note
            t.before = make_text(1);
            t.after = with_words(t.before, 5);
            break;
        case 1:  // a word near each end of a note of one line repeated
            for (const std::string line = "Keep the important things visible.\n"; t.before.size() < kNoteBytes;)
                t.before += line;
            t.after = t.before;
            // At the starts of the second line and of the last.
            t.after.insert(t.after.rfind('\n', t.after.size() - 2) + 1, "qa002 ");
            t.after.insert(t.after.find('\n') + 1, "qa001 ");
            break;
        case 2:  // three letters repeated, a word near each end: many diagonals match far
            for (; t.before.size() < kNoteBytes;) t.before += "ab ";
            t.after = t.before;
            t.after.insert(t.after.size() - 30, "qa002 qb002 ");
            t.after.insert(30, "qa001 qb001 ");
            break;
        case 3:  // two unrelated notes
            t.before = make_text(1);
            t.after = make_text(2);
            break;
        case 4:  // one letter repeated, one more of it in the middle
            t.before = std::string(kNoteBytes, 'a');
            t.after = t.before;
            t.after.insert(t.after.size() / 2, "a");
            break;
        case 5:  // two unrelated notes in Cyrillic
            t.before = make_text(1, kCyrillic);
            t.after = make_text(2, kCyrillic);
            break;
        case 6:  // two unrelated notes in ideographs
            t.before = make_ideographs(1);
            t.after = make_ideographs(2);
            break;
        case 8:  // words of 4,000 letters sharing all but the last, each changed in it
            t.before = make_long_words(4000, 'x');
            t.after = make_long_words(4000, 'y');
            break;
        case 9:  // emoji, a word put in a quarter and three quarters of the way in
            t.before = make_emoji(1);
            t.after = t.before;
            for (const std::size_t quarter : {3u, 1u})
                t.after.insert(t.after.find(' ', t.after.size() * quarter / 4), " qa00" + std::to_string(quarter));
            break;
        case 10:  // two unrelated texts of emoji
            t.before = make_emoji(1);
            t.after = make_emoji(2);
            break;
        default: {  // two paragraphs of 600 characters pasted, a quarter and three quarters of the way in
            t.before = make_text(1);
            const std::string pasted = make_text(3);
            t.after = t.before;
            for (const std::size_t quarter : {3u, 1u}) {
                const std::size_t at = t.after.find('\n', t.after.size() * quarter / 4) + 1;
                const std::size_t from = pasted.find('\n', pasted.size() * quarter / 4) + 1;
                t.after.insert(at, pasted.substr(from, 599) + "\n");
            }
            break;
        }
    }
    return t;
}

// The writer's place: a word selected a third of the way in, or, in a text
// without spaces, the caret there.
Selection writer_in(const std::string& text) {
    std::size_t at = text.size() / 3;
    while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) ++at;
    const std::size_t space = text.find(' ', at);
    if (space == std::string::npos || space - at > 100) return {at, at};
    const std::size_t end = text.find(' ', space + 1);
    return {space + 1, end == std::string::npos ? text.size() : end};
}

// What each case is, by its argument, for the goals printed at the end.
const char* const kCases[] = {
    "a merge of 5 words spread over it",
    "one line repeated, a word near each end",
    "\"ab \" repeated, a word near each end",
    "two unrelated texts (the diff's budget ends it)",
    "one letter repeated, one more in the middle",
    "two unrelated texts in Cyrillic",
    "two unrelated texts in ideographs",
    "two pasted paragraphs of 600 characters",
    "words of 4,000 letters, each changed in its last",
    "emoji, two words put in 1 MB apart",
    "two unrelated texts of emoji",
};
// The slowest run of each case, in ms.
std::map<int, double> slowest;

void BM_FollowMerge2MiB(benchmark::State& state) {
    const int which = static_cast<int>(state.range(0));
    const Texts& t = texts(which);
    const Selection writer = writer_in(t.before);
    double most = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(pimo::editor::follow_merge(t.before, t.after, writer));
        most = std::max(most, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    slowest[which] = most;
    state.counters["max_ms"] = most;
    state.counters["changes"] = static_cast<double>(pimo::editor::placed_changes(t.before, t.after, writer).size());
    // 1 where the diff gave up at its budget and took the one span.
    state.counters["past_budget"] =
        pimo::text::diff_segments(t.before, t.after, pimo::text::segment_budget()).past_budget;
}
BENCHMARK(BM_FollowMerge2MiB)->DenseRange(0, 10)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Each case's slowest run beside its goal.
    constexpr double kGoalMs = 20.0;
    std::printf("\n%-56s %10s %10s\n", "figure (2 MiB note, slowest of 20)", "goal ms", "max ms");
    for (const auto& [which, ms] : slowest)
        std::printf("%-56s %10.3f %10.3f %s\n", kCases[which], kGoalMs, ms, ms <= kGoalMs ? "met" : "NOT met");
    return 0;
}
