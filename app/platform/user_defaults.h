#pragma once
// The user's preferences kept outside the notebook ("CheckForUpdatesAutomatically").

#include <optional>
#include <string>

namespace pimo::platform {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // None when the key is absent or does not hold a boolean.
    virtual std::optional<bool> boolean(const std::string& key) const = 0;
    virtual void set_boolean(const std::string& key, bool value) = 0;
};

}  // namespace pimo::platform
