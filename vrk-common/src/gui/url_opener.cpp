// Opening a web address with xdg-open, without a shell.
#include "vrk-common/gui/url_opener.hpp"

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

extern char** environ;

namespace vrk::gui {

bool is_openable_url(std::string_view url) {
    if (!(url.starts_with("https://") || url.starts_with("http://"))) return false;
    if (url.size() > 2048) return false;
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
    return true;
}

XdgOpen::XdgOpen(std::string program) : program_(std::move(program)) {}

namespace {

// Every place `program` could be run from, resolved before forking (the child may only call
// async-signal-safe functions).
std::vector<std::string> candidates(const std::string& program) {
    if (program.find('/') != std::string::npos) return {program};
    std::vector<std::string> out;
    const char* path = std::getenv("PATH");
    std::string_view rest = path != nullptr && *path != '\0' ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        const auto colon = rest.find(':');
        std::string dir(rest.substr(0, colon));
        out.push_back((dir.empty() ? std::string(".") : dir) + "/" + program);
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return out;
}

}  // namespace

bool XdgOpen::open(std::string_view url) {
    if (!is_openable_url(url)) return false;
    const std::vector<std::string> paths = candidates(program_);
    const std::string arg(url);
    std::vector<char*> argv = {const_cast<char*>(program_.c_str()), const_cast<char*>(arg.c_str()), nullptr};
    const pid_t child = ::fork();
    if (child < 0) return false;
    if (child == 0) {
        // Intermediate process: start the opener and leave at once, so it is reaped by init.
        const pid_t grandchild = ::fork();
        if (grandchild == 0) {
            for (const std::string& p : paths) ::execve(p.c_str(), argv.data(), environ);
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vrk::gui
