// The hidden board data store: scrambled texts, descrambled once on first use.
//
// Life of an entry:
//   1. The build scrambles the board's texts into read-only byte runs.
//   2. An entry object (constant-initialised, no work at start-up) holds its run.
//   3. The first thread to read it runs the initialiser under std::call_once;
//      other threads touching it meanwhile wait, then all read the same value.
//   4. The value is never changed or freed afterwards and is read without locks;
//      entries are trivially destructible, so a thread still reading board data
//      while the process exits never meets a destroyed value.
// Descrambled bytes that are not UTF-8 stop the program: the data is fixed.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace solver::board {

// The descrambled text of a byte run; stops the program with "skr" when it is not UTF-8.
std::string descramble_str(std::span<const std::uint8_t> run);
// The same transformation for the netlist; stops with "netlist" when it is not UTF-8.
std::string descramble_netlist(std::span<const std::uint8_t> run);
// Scrambles a text with the store's scheme (the transformation is its own inverse).
std::string scramble(std::string_view text);

// Cuts a text at every run of Unicode white space; no empty names; text order kept.
std::vector<std::string_view> split_names(std::string_view text);

// Stops the program with a board-data invariant message on standard error.
[[noreturn]] void board_data_violation(std::string_view message);

// One-time state shared by every entry kind: runs its initialiser once.
class OnceGuard {
   public:
    constexpr OnceGuard() = default;
    OnceGuard(const OnceGuard&) = delete;
    OnceGuard& operator=(const OnceGuard&) = delete;

    template <class F>
    void run(F&& init) const {
        std::call_once(once_, [&] {
            init();
            runs_.fetch_add(1, std::memory_order_relaxed);
            done_.store(true, std::memory_order_release);
        });
    }
    bool initialised() const noexcept { return done_.load(std::memory_order_acquire); }
    int initialiser_runs() const noexcept { return runs_.load(std::memory_order_relaxed); }

   private:
    mutable std::once_flag once_;
    mutable std::atomic<bool> done_{false};
    mutable std::atomic<int> runs_{0};
};

// A scrambled byte run, descrambled by `Descramble` on first use into a text
// that is never freed.
template <std::string (*Descramble)(std::span<const std::uint8_t>)>
class HiddenString {
   public:
    constexpr explicit HiddenString(std::span<const std::uint8_t> run) : run_(run) {}
    std::string_view text() const {
        guard_.run([this] { value_ = new const std::string(Descramble(run_)); });
        return *value_;
    }
    const OnceGuard& guard() const noexcept { return guard_; }

   private:
    std::span<const std::uint8_t> run_;
    OnceGuard guard_;
    mutable const std::string* value_ = nullptr;  // set once, never freed
};

// A scrambled text (a name or a list of names).
using HiddenText = HiddenString<descramble_str>;
// The scrambled board netlist.
using HiddenNetlist = HiddenString<descramble_netlist>;

// The names of a hidden text split on white space; slices of that text.
class HiddenList {
   public:
    constexpr explicit HiddenList(const HiddenText& text) : text_(&text) {}
    std::span<const std::string_view> names() const {
        guard_.run([this] { value_ = new const std::vector<std::string_view>(split_names(text_->text())); });
        return *value_;
    }
    const OnceGuard& guard() const noexcept { return guard_; }

   private:
    const HiddenText* text_;
    OnceGuard guard_;
    mutable const std::vector<std::string_view>* value_ = nullptr;  // set once, never freed
};

// A structure built from other entries by an initialiser function.
template <class T>
class HiddenCompound {
   public:
    using Init = T (*)();
    constexpr explicit HiddenCompound(Init init) : init_(init) {}
    const T& get() const {
        guard_.run([this] { value_ = new const T(init_()); });
        return *value_;
    }
    const OnceGuard& guard() const noexcept { return guard_; }

   private:
    Init init_;
    OnceGuard guard_;
    mutable const T* value_ = nullptr;  // set once, never freed
};

}  // namespace solver::board
