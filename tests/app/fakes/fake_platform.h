/*
 * Replaces the stderr sink, the URL opener, the file panels, the user defaults and the window
 * state with public members that a test sets beforehand or reads afterwards. Nothing here reaches
 * the system: calls are stored, and answers come from those members. The file panels answer later,
 * when the test calls `choose`.
 */
#pragma once
// Recording fakes of the small platform seams.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/platform/file_panels.h"
#include "app/platform/stderr_sink.h"
#include "app/platform/url_opener.h"
#include "app/platform/user_defaults.h"
#include "app/platform/window_info.h"

namespace pimo::fakes {

class FakeStderr final : public platform::StderrSink {
public:
    void line(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

class FakeUrlOpener final : public platform::UrlOpener {
public:
    bool open(const std::string& url) override {
        // Recorded whatever `succeed` says, so a test can also check the address of an open that
        // was refused.
        opened.push_back(url);
        return succeed;
    }
    std::vector<std::string> opened;
    bool succeed = true;
};

class FakeFilePanels final : public platform::FilePanels {
public:
    void open_file(platform::OpenRequest request, platform::ChosenPath chosen) override {
        opens.push_back(std::move(request));
        pending.push_back(std::move(chosen));
    }
    void save_file(platform::SaveRequest request, platform::ChosenPath chosen) override {
        saves.push_back(std::move(request));
        pending.push_back(std::move(chosen));
    }
    // Answers the oldest panel still open.
    void choose(std::optional<std::filesystem::path> path) {
        if (pending.empty()) return;
        // Taken off the queue before the call, because the callback may ask for another panel,
        // which appends to `pending`.
        auto chosen = std::move(pending.front());
        pending.erase(pending.begin());
        chosen(std::move(path));
    }
    std::vector<platform::OpenRequest> opens;
    std::vector<platform::SaveRequest> saves;
    // Open and save panels share this queue, so `choose` answers them in the order they were asked
    // for, whichever kind they are.
    std::vector<platform::ChosenPath> pending;
};

class FakeUserDefaults final : public platform::UserDefaults {
public:
    std::optional<bool> boolean(const std::string& key) const override {
        auto it = values.find(key);
        // A key that was never set gives no value, which callers can tell from a stored false.
        if (it == values.end()) return std::nullopt;
        return it->second;
    }
    void set_boolean(const std::string& key, bool value) override { values[key] = value; }
    std::map<std::string, bool> values;
};

class FakeWindowInfo final : public platform::WindowInfo {
public:
    float width() const override { return window_width; }
    // While `focused` is empty this is false for every place.
    bool has_focus(platform::Focus place) const override { return focused == place; }
    float window_width = 1360.0f;
    std::optional<platform::Focus> focused;
};

}  // namespace pimo::fakes
