#pragma once
// Where the store tells of trouble it met and dealt with itself, when there is
// nobody to hand an error to: one line, without its line feed.

#include <functional>
#include <string>

namespace pimo::store {

using Report = std::function<void(const std::string& line)>;

// Writes the line and a line feed to standard error.
void report_to_standard_error(const std::string& line);

}  // namespace pimo::store
