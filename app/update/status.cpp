/*
 * Turns the update state into the words and buttons the window shows. Each function visits the
 * variant in Status and returns fresh values, or for release() a pointer into it, and changes
 * nothing. The two text functions name every state, so a new one won't compile until it has a
 * sentence. release() and strip_buttons() end in a catch-all, which would silently give a new
 * state no release and no buttons.
 */
#include "app/update/status.h"

namespace pimo::update {

namespace {

// Joins several lambdas into one callable for std::visit. A lambda naming the exact state wins
// over the const auto& one, whatever their order.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
template <class... F>
Overload(F...) -> Overload<F...>;

std::string version() { return std::string(VERSION); }

}  // namespace

// The pointer leads into this Status and is good only until its state is replaced or the object
// goes away. A failed check carries no release and gives null, like the states before a release is
// found.
const Release* Status::release() const {
    return std::visit(Overload{[](const Available& s) -> const Release* { return &s.release; },
                               [](const Installing& s) -> const Release* { return &s.release; },
                               [](const Installed& s) -> const Release* { return &s.release; },
                               [](const Failed& s) -> const Release* { return s.release ? &*s.release : nullptr; },
                               [](const auto&) -> const Release* { return nullptr; }},
                      state);
}

// Idle reads the same as Checking here, while state_sentence() tells them apart. The host appears
// only in those two states; a failure shows its stored message unchanged.
std::string strip_text(const Status& status, std::string_view host) {
    return std::visit(
        Overload{[&](const Status::Idle&) { return "Checking " + std::string(host) + " for a newer Pimo\u2026"; },
                 [&](const Status::Checking&) { return "Checking " + std::string(host) + " for a newer Pimo\u2026"; },
                 [](const Status::UpToDate&) { return "Pimo " + version() + " is the newest version."; },
                 [](const Status::Available& s) {
                     return "Pimo " + s.release.version + " is available. You have " + version() + ".";
                 },
                 [](const Status::Installing& s) { return "Downloading and checking Pimo " + s.release.version + "\u2026"; },
                 [](const Status::Installed& s) {
                     return "Pimo " + s.release.version + " is installed. Relaunch Pimo to start using it.";
                 },
                 [](const Status::Failed& s) { return s.message; }},
        status.state);
}

std::vector<Button> strip_buttons(const Status& status) {
    // Later and Dismiss share one id and one action, so only the label differs.
    const Button later{"Later", "update-later", Action::Later};
    const Button dismiss{"Dismiss", "update-later", Action::Later};
    return std::visit(
        Overload{[&](const Status::UpToDate&) { return std::vector<Button>{dismiss}; },
                 [&](const Status::Available&) {
                     return std::vector<Button>{{"Install Update", "update-install", Action::Install},
                                                {"What's New", "update-notes", Action::Notes},
                                                later};
                 },
                 [&](const Status::Installed&) {
                     return std::vector<Button>{{"Relaunch Pimo", "update-relaunch", Action::Relaunch}, later};
                 },
                 [&](const Status::Failed& s) {
                     // A release is present only when an install failed, and then the page offers
                     // another way to get it. A failed check has no release to offer, so it can
                     // only be tried again.
                     if (s.release) return std::vector<Button>{{"Download Page", "update-page", Action::Page}, dismiss};
                     return std::vector<Button>{{"Try Again", "update-retry", Action::Retry}, dismiss};
                 },
                 [](const auto&) { return std::vector<Button>{}; }},
        status.state);
}

std::string release_page(const Release& release) {
    if (release.notes && release.notes->starts_with("https://")) return *release.notes;
    return page();
}

// The lambdas that return bare literals spell out std::string because std::visit needs one return
// type from all of them.
std::string state_sentence(const Status& status) {
    return std::visit(
        Overload{[](const Status::Idle&) -> std::string { return "Pimo hasn't checked for updates since it started."; },
                 [](const Status::Checking&) -> std::string { return "Checking\u2026"; },
                 [](const Status::UpToDate&) -> std::string { return "This is the newest version."; },
                 [](const Status::Available& s) { return "Pimo " + s.release.version + " is available."; },
                 [](const Status::Installing& s) { return "Installing Pimo " + s.release.version + "\u2026"; },
                 [](const Status::Installed& s) {
                     return "Pimo " + s.release.version + " is installed; relaunch to use it.";
                 },
                 [](const Status::Failed& s) { return s.message; }},
        status.state);
}

// The sentence follows the version, as in "This is Pimo 1.4.0. This is the newest version.", so it
// needn't repeat the number.
std::string card_line(const Status& status) { return "This is Pimo " + version() + ". " + state_sentence(status); }

std::string card_note(std::string_view host) {
    return "A check asks " + std::string(host) +
           " which version of Pimo is newest. Nothing about you or your notebooks is sent, and nothing is "
           "downloaded until you choose Install Update.";
}

}  // namespace pimo::update
