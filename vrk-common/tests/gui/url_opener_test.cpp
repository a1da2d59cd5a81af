// The URL opener: the exact address reaches the program, no shell, nothing left to reap, bad
// addresses refused.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "vrk-common/gui/url_opener.hpp"

namespace vrk::gui {
namespace {

namespace fs = std::filesystem;

struct FakeOpener {
    fs::path dir = fs::temp_directory_path() / ("fake-xdg-open-" + std::to_string(::getpid()));
    fs::path program = dir / "xdg-open";
    fs::path out = dir / "args.txt";
    FakeOpener() {
        fs::create_directories(dir);
        std::ofstream f(program);
        // Writes each argument on its own line, then marks completion by a rename.
        f << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << out.string() << ".tmp'\nmv '"
          << out.string() << ".tmp' '" << out.string() << "'\n";
        f.close();
        fs::permissions(program, fs::perms::owner_all);
    }
    ~FakeOpener() { fs::remove_all(dir); }
    std::string wait_for_args() {
        for (int i = 0; i < 500 && !fs::exists(out); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream f(out);
        return {std::istreambuf_iterator<char>(f), {}};
    }
};

TEST(XdgOpen, RunsTheProgramWithTheExactAddress) {
    FakeOpener fake;
    XdgOpen opener(fake.program.string());
    const std::string url = "https://kuv.example/a b;$(touch nothing)&x='1'";
    ASSERT_TRUE(opener.open(url));
    EXPECT_EQ(fake.wait_for_args(), url + "\n");
    EXPECT_FALSE(fs::exists("nothing"));
    // The intermediate process was reaped by open, and the program is not our child.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(XdgOpen, FindsTheProgramInPath) {
    FakeOpener fake;
    const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (fake.dir.string() + ":" + old_path).c_str(), 1);
    XdgOpen opener;
    const bool ok = opener.open("https://kuv.example/");
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_TRUE(ok);
    EXPECT_EQ(fake.wait_for_args(), "https://kuv.example/\n");
}

TEST(XdgOpen, RefusesWhatIsNoWebAddress) {
    FakeOpener fake;
    XdgOpen opener(fake.program.string());
    for (const char* bad : {"", "--help", "file:///etc/passwd", "javascript:alert(1)", "https://a\nb", "ftp://x"})
        EXPECT_FALSE(opener.open(bad)) << bad;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(fs::exists(fake.out));
    EXPECT_TRUE(is_openable_url("http://kuv.example/x?y=1"));
}

}  // namespace
}  // namespace vrk::gui
