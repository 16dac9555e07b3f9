#pragma once
// The rows of the page-versions and recycle-bin choosers, and the minute-exact
// time they show, built apart from the window so they can be checked alone.

#include <string>
#include <vector>

#include "app/workbench/modal.h"
#include "core/model.h"

namespace pimo::workbench::history {

// "YYYY-MM-DD HH:MM" in the offset stored with the time, whatever the machine's zone.
std::string minutes(const model::Timestamp& time);

// One row per saved version, oldest first as stored.
std::vector<dialogs::ChooseItem> version_rows(const model::NotePage& page);

struct BinRows {
    std::vector<dialogs::ChooseItem> rows;
    std::vector<std::string> pages;  // the page id of each row
};
// Newest deletion first by instant; equal instants keep their order in the bin.
BinRows recycle_rows(const model::Workspace& workspace);

}  // namespace pimo::workbench::history
