/*
 * Pins the exact wording that the update strip and the settings card show. A table pairs each
 * status with its strip text, buttons and sentence, and the card line is derived from the
 * sentence. No network or install is involved, as the functions only turn a status into text.
 */
#include <gtest/gtest.h>

#include "app/update/status.h"

using namespace pimo::update;

namespace {

// Only the version shows up in the texts, so the address, digest and signature are mere fillers.
Release release(const std::string& version) { return Release{version, "https://h/a.zip", std::nullopt, "d", "s"}; }

// Flattens buttons to one string, so label, id and order are compared together: "Try Again
// #update-retry, Dismiss #update-later". No buttons give an empty string.
std::string labels(const std::vector<Button>& buttons) {
    std::string out;
    for (const auto& b : buttons) out += (out.empty() ? "" : ", ") + b.label + " #" + b.id;
    return out;
}

}  // namespace

TEST(UpdateStatus, StripAndCardSayWhatEachStateIs) {
    // Failed has two rows because its buttons depend on the release: without one the strip offers
    // Try Again, with one the Download Page. The running version, 1.3.8, is written into the
    // expected texts and has to change along with it.
    struct Case {
        Status status;
        std::string strip;
        std::string buttons;
        std::string sentence;
    } cases[] = {
        {{Status::Idle{}}, "Checking h.example for a newer Pimo\u2026", "",
         "Pimo hasn't checked for updates since it started."},
        {{Status::Checking{}}, "Checking h.example for a newer Pimo\u2026", "", "Checking\u2026"},
        {{Status::UpToDate{}}, "Pimo 1.3.8 is the newest version.", "Dismiss #update-later",
         "This is the newest version."},
        {{Status::Available{release("1.4.0")}}, "Pimo 1.4.0 is available. You have 1.3.8.",
         "Install Update #update-install, What's New #update-notes, Later #update-later", "Pimo 1.4.0 is available."},
        {{Status::Installing{release("1.4.0")}}, "Downloading and checking Pimo 1.4.0\u2026", "",
         "Installing Pimo 1.4.0\u2026"},
        {{Status::Installed{release("1.4.0")}}, "Pimo 1.4.0 is installed. Relaunch Pimo to start using it.",
         "Relaunch Pimo #update-relaunch, Later #update-later", "Pimo 1.4.0 is installed; relaunch to use it."},
        {{Status::Failed{"h.example has no update to offer right now.", std::nullopt}},
         "h.example has no update to offer right now.", "Try Again #update-retry, Dismiss #update-later",
         "h.example has no update to offer right now."},
        {{Status::Failed{"The download isn't signed", release("1.4.0")}}, "The download isn't signed",
         "Download Page #update-page, Dismiss #update-later", "The download isn't signed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(strip_text(c.status, "h.example"), c.strip);
        // The strip text is printed on failure to tell which row it was.
        EXPECT_EQ(labels(strip_buttons(c.status)), c.buttons) << c.strip;
        EXPECT_EQ(state_sentence(c.status), c.sentence);
        EXPECT_EQ(card_line(c.status), "This is Pimo 1.3.8. " + c.sentence);
    }
}

TEST(UpdateStatus, CardTexts) {
    // A default Status has to read the same as Idle.
    EXPECT_EQ(card_line(Status{}), "This is Pimo 1.3.8. Pimo hasn't checked for updates since it started.");
    EXPECT_EQ(card_note("h.example"),
              "A check asks h.example which version of Pimo is newest. Nothing about you or your notebooks is sent, "
              "and nothing is downloaded until you choose Install Update.");
    EXPECT_EQ(kCardTitle, "Updates");
    EXPECT_EQ(kAutomaticLabel, "Check automatically once a day");
    EXPECT_EQ(kCheckLabel, "Check for Updates");
}
