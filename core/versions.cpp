#include "core/versions.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace pimo::versions {

using model::NoteBlock;
using model::Timestamp;

namespace {

constexpr std::int64_t day_seconds = 86'400;
constexpr std::int64_t month_seconds = 2'592'000;

bool same_content(const NoteBlock& a, const NoteBlock& b) {
    return a.kind == b.kind && a.text == b.text && a.format == b.format && a.marks == b.marks &&
           a.checked == b.checked && a.tags == b.tags && a.cells == b.cells && a.data == b.data &&
           a.file_name == b.file_name && a.media_type == b.media_type;
}

bool same_place(const NoteBlock& a, const NoteBlock& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// The instant that lies the given number of whole seconds before t.
Timestamp seconds_before(Timestamp t, std::int64_t seconds) {
    t.utc_seconds -= seconds;
    return t;
}

}  // namespace

std::vector<ContainerDifference> diff(const model::NotePage& first, const model::NotePage& second) {
    // The first container of each id in the second page: a map instead of a
    // linear search per container, with the same answer.
    std::unordered_map<std::string_view, const NoteBlock*> in_second;
    in_second.reserve(second.blocks.size());
    for (const NoteBlock& block : second.blocks) in_second.try_emplace(block.id, &block);

    std::vector<ContainerDifference> result;
    std::unordered_set<std::string_view> in_first;
    in_first.reserve(first.blocks.size());
    for (const NoteBlock& block : first.blocks) {
        in_first.insert(block.id);
        const auto found = in_second.find(block.id);
        if (found == in_second.end()) {
            result.push_back({block.id, Difference::Removed});
        } else if (!same_content(block, *found->second)) {
            result.push_back({block.id, Difference::Changed});
        } else if (!same_place(block, *found->second)) {
            result.push_back({block.id, Difference::Moved});
        }
    }
    for (const NoteBlock& block : second.blocks) {
        if (!in_first.contains(block.id)) result.push_back({block.id, Difference::Added});
    }
    return result;
}

std::vector<bool> keep(std::span<const Timestamp> times, const Timestamp& now) {
    // Ages compare exactly as instants: "at most a day old" is "not before now
    // minus a day", which needs no nanosecond arithmetic that could overflow.
    const Timestamp day_ago = seconds_before(now, day_seconds);
    const Timestamp month_ago = seconds_before(now, month_seconds);

    // The latest snapshot over a day old on each local calendar date.
    std::unordered_map<std::int64_t, Timestamp> last_of_day;
    for (const Timestamp& t : times) {
        if (t >= day_ago) continue;
        const auto [it, added] = last_of_day.try_emplace(model::timestamp::local_day(t), t);
        if (!added && it->second < t) it->second = t;
    }

    std::vector<bool> flags;
    flags.reserve(times.size());
    for (const Timestamp& t : times) {
        if (t >= day_ago) {
            flags.push_back(true);
        } else if (t < month_ago) {
            flags.push_back(false);
        } else {
            flags.push_back(!(t < last_of_day.at(model::timestamp::local_day(t))));
        }
    }
    return flags;
}

}  // namespace pimo::versions
