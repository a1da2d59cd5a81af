// A value behind a reader-writer lock: readers take copies or look inside, writers replace it.
#pragma once

#include <mutex>
#include <shared_mutex>
#include <utility>

namespace pfw {

template <class T>
class RwCell {
 public:
  RwCell() = default;
  explicit RwCell(T value) : value_(std::move(value)) {}

  T read() const {
    std::shared_lock lock(mutex_);
    return value_;
  }
  template <class F>
  decltype(auto) with_read(F&& f) const {
    std::shared_lock lock(mutex_);
    return std::forward<F>(f)(std::as_const(value_));
  }
  void write(T value) {
    std::unique_lock lock(mutex_);
    value_ = std::move(value);
  }
  template <class F>
  decltype(auto) with_write(F&& f) {
    std::unique_lock lock(mutex_);
    return std::forward<F>(f)(value_);
  }

 private:
  mutable std::shared_mutex mutex_;
  T value_{};
};

}  // namespace pfw
