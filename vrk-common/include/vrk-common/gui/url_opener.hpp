// Opening a web address in the user's browser.
#pragma once

#include <string>
#include <string_view>

namespace vrk::gui {

class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Starts the opener and returns at once; false when it could not be started or the address is refused.
    virtual bool open(std::string_view url) = 0;
};

// Runs `xdg-open <url>` without a shell. The program is started from a short-lived intermediate
// process that is reaped at once, so no zombie is left behind and the caller never waits for the
// browser. Addresses must start with "http://" or "https://" and hold no control characters.
class XdgOpen final : public UrlOpener {
public:
    // `program`: a path, or a name searched in PATH.
    explicit XdgOpen(std::string program = "xdg-open");
    bool open(std::string_view url) override;

private:
    std::string program_;
};

bool is_openable_url(std::string_view url);

}  // namespace vrk::gui
