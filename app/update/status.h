#pragma once
// The state of the update as the window shows it, and what the update strip and the
// updates card say and offer in each state. Plain functions of the state: the views
// draw what these return.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/update/feed.h"

namespace pimo::update {

struct Status {
    struct Idle {
        friend bool operator==(const Idle&, const Idle&) = default;
    };
    struct Checking {
        friend bool operator==(const Checking&, const Checking&) = default;
    };
    struct UpToDate {
        friend bool operator==(const UpToDate&, const UpToDate&) = default;
    };
    struct Available {
        Release release;
        friend bool operator==(const Available&, const Available&) = default;
    };
    struct Installing {
        Release release;
        friend bool operator==(const Installing&, const Installing&) = default;
    };
    struct Installed {
        Release release;
        friend bool operator==(const Installed&, const Installed&) = default;
    };
    struct Failed {
        std::string message;
        std::optional<Release> release;  // set when an install failed
        friend bool operator==(const Failed&, const Failed&) = default;
    };

    std::variant<Idle, Checking, UpToDate, Available, Installing, Installed, Failed> state;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(state);
    }
    // The release of Available, Installing, Installed and a failed install.
    const Release* release() const;

    friend bool operator==(const Status&, const Status&) = default;
};

// Dropping a task cancels it: a timer does not fire, a check or install is stopped
// and its result never arrives.
class Task {
public:
    virtual ~Task() = default;
};

struct Updates {
    std::optional<std::string> dismissed;  // the version last put aside with "Later"
    Status status;
    std::unique_ptr<Task> task;      // the one running check or install
    std::unique_ptr<Task> schedule;  // the daily check loop
    bool strip = false;
};

// What a button of the strip does.
enum class Action { Install, Notes, Later, Relaunch, Retry, Page };

struct Button {
    std::string label;
    std::string id;
    Action action;

    friend bool operator==(const Button&, const Button&) = default;
};

// The strip's one line of text.
std::string strip_text(const Status& status, std::string_view host = HOST);
// The strip's buttons, in order.
std::vector<Button> strip_buttons(const Status& status);

// The page a release's buttons open: its notes when they are an https address, else
// the download page.
std::string release_page(const Release& release);

// The card in the File view.
inline constexpr std::string_view kCardTitle = "Updates";
inline constexpr std::string_view kAutomaticLabel = "Check automatically once a day";
inline constexpr std::string_view kAutomaticId = "update-automatic";
inline constexpr std::string_view kCheckLabel = "Check for Updates";
inline constexpr std::string_view kCheckId = "update-check";
// "This is Pimo {VERSION}. {state sentence}"
std::string card_line(const Status& status);
std::string state_sentence(const Status& status);
std::string card_note(std::string_view host = HOST);

}  // namespace pimo::update
