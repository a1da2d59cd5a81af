// POSIX implementation of the preset store's file access.
#include "preset_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fmt/format.h>
#include <system_error>

namespace vrk::preset_files {

namespace {

std::string system_text(int err) { return std::system_category().message(err); }

class Fd {
public:
    explicit Fd(int fd) noexcept : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    int get() const noexcept { return fd_; }
    // Closes now and reports the result (a failed close can mean lost data).
    int close() noexcept {
        const int r = ::close(fd_);
        fd_ = -1;
        return r;
    }

private:
    int fd_;
};

bool write_all(int fd, std::string_view bytes, int& err) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

std::expected<std::string, std::string> read_regular_file(const std::filesystem::path& path, std::size_t limit,
                                                          std::uint64_t* bytes_read) {
    Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(system_text(errno));
    struct stat st{};
    if (::fstat(fd.get(), &st) != 0) return std::unexpected(system_text(errno));
    if (!S_ISREG(st.st_mode)) return std::unexpected("nie je obyčajný súbor");
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > limit) return std::unexpected("súbor je príliš veľký");
    // The size may change under us: read at most one byte beyond the limit to notice.
    std::string text;
    text.resize(static_cast<std::size_t>(st.st_size) + 1);
    std::size_t have = 0;
    for (;;) {
        if (have == text.size()) {
            if (text.size() > limit) break;
            text.resize(std::min(text.size() * 2, limit + 1));
        }
        const ssize_t n = ::read(fd.get(), text.data() + have, text.size() - have);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(system_text(errno));
        }
        if (bytes_read) *bytes_read += static_cast<std::uint64_t>(n);
        if (n == 0) break;
        have += static_cast<std::size_t>(n);
    }
    if (have > limit) return std::unexpected("súbor je príliš veľký");
    text.resize(have);
    return text;
}

std::expected<void, std::string> replace_file(const std::filesystem::path& folder, std::string_view name,
                                              std::string_view bytes) {
    Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected(system_text(errno));

    // ".<name>.tmp", or ".<name>.<n>.tmp" when that exists (a leftover, another writer, or a
    // planted link: exclusive creation never opens an existing file or follows a link).
    constexpr std::size_t NAME_MAX_BYTES = 255;
    constexpr std::size_t RESERVED = 1 + 1 + 3 + 4;  // ".", ".", counter, ".tmp"
    const std::string_view stem = name.substr(0, std::min(name.size(), NAME_MAX_BYTES - RESERVED));
    std::string temp;
    int fd_raw = -1;
    for (int attempt = 0; attempt < 1000; ++attempt) {
        temp = attempt == 0 ? fmt::format(".{}.tmp", stem) : fmt::format(".{}.{}.tmp", stem, attempt);
        fd_raw = ::openat(dir.get(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd_raw >= 0 || errno != EEXIST) break;
    }
    if (fd_raw < 0) return std::unexpected(system_text(errno));
    Fd file(fd_raw);

    const auto give_up = [&](int err) -> std::expected<void, std::string> {
        if (file.get() >= 0) file.close();
        ::unlinkat(dir.get(), temp.c_str(), 0);
        return std::unexpected(system_text(err));
    };
    int err = 0;
    if (!write_all(file.get(), bytes, err)) return give_up(err);
    if (::fsync(file.get()) != 0) return give_up(errno);
    if (file.close() != 0) return give_up(errno);
    if (::renameat(dir.get(), temp.c_str(), dir.get(), std::string(name).c_str()) != 0) return give_up(errno);
    ::fsync(dir.get());  // the rename itself; a failure here loses nothing already written
    return {};
}

bool remove_empty_folder(const std::filesystem::path& folder) noexcept {
    // rmdir never follows a link in the last component: on a link it fails with ENOTDIR.
    return ::rmdir(folder.c_str()) == 0;
}

}  // namespace vrk::preset_files
