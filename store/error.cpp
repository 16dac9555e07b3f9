/*
 * Turns an error into display text; a conflict stores none, so its sentence is here.
 */
#include "store/error.h"

namespace pimo::store {

std::string Error::to_string() const {
    if (kind_ == Kind::Conflict)
        return "This notebook changed in another Pimo window. Export your changes, then reopen Pimo before saving.";
    return text_;
}

}  // namespace pimo::store
