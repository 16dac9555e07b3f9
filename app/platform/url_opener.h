#pragma once
// Opening an address in the user's browser or mail program.

#include <string>

namespace pimo::platform {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // False when the system could not hand the address on.
    virtual bool open(const std::string& url) = 0;
};

}  // namespace pimo::platform
