#pragma once
// The Qt side of the platform seams that need no widgets.

#include "app/platform/stderr_sink.h"
#include "app/platform/url_opener.h"
#include "app/platform/user_defaults.h"

namespace pimo::platform {

class QtUrlOpener final : public UrlOpener {
public:
    bool open(const std::string& url) override;
};

class QtStderr final : public StderrSink {
public:
    void line(const std::string& text) override;
};

// QSettings of the organisation and application "Pimo".
class QtUserDefaults final : public UserDefaults {
public:
    std::optional<bool> boolean(const std::string& key) const override;
    void set_boolean(const std::string& key, bool value) override;
};

}  // namespace pimo::platform
