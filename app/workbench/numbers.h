#pragma once
// Numbers typed into the window's fields (a pen thickness, a font size). They are
// read the same way whatever the user's locale: a decimal comma counts as a point,
// and nothing but the number may be in the field. They are shown in their
// shortest form, so 3.0 shows as "3" and 2.5 as "2.5".

#include <optional>
#include <string>
#include <string_view>

namespace pimo::workbench {

// The finite number the text holds once white space is trimmed from both ends and
// every comma is read as a point; none when anything else is left over, or the
// value is infinite or not a number. The caller checks the range.
std::optional<float> read_number(std::string_view typed);

// The shortest text that reads back as the same value.
std::string number_text(float value);

}  // namespace pimo::workbench
