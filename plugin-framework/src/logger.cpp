// The logger and the panic record.
#include "pfw/logger.hpp"

#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "pfw/worker.hpp"

namespace pfw {
namespace {

// Process-wide, made once: the sink every record goes through, its level and one spdlog logger
// per target name.
struct LogHub {
  // Each record goes through this distributing sink to every sink added to it.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  // Starts at off, so log_record drops every record until install_logger sets a level.
  std::atomic<int> level{spdlog::level::off};
  std::mutex mutex;
  // The transparent comparator lets find take a string_view without building a string.
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  bool installed = false;

  // Creates a target's logger on first use. Each logger is set to trace, so the only filtering is
  // the hub level checked in log_record.
  std::shared_ptr<spdlog::logger> logger_for(std::string_view target) {
    std::lock_guard lock(mutex);
    auto it = loggers.find(target);
    if (it == loggers.end()) {
      auto l = std::make_shared<spdlog::logger>(std::string(target), sinks);
      l->set_level(spdlog::level::trace);
      it = loggers.emplace(std::string(target), std::move(l)).first;
    }
    return it->second;
  }
};

LogHub& hub() {
  static LogHub h;
  return h;
}

std::string thread_name() {
  char name[32] = {};
  // If the name cannot be read or is empty, "<unnamed>" is returned.
  if (pthread_getname_np(pthread_self(), name, sizeof name) != 0 || name[0] == '\0') {
    return "<unnamed>";
  }
  return name;
}

std::string backtrace_text() {
  void* frames[64];
  const int n = ::backtrace(frames, 64);
  // symbols may be null, in which case every frame prints as "?".
  char** symbols = ::backtrace_symbols(frames, n);
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += fmt::format("\n  {}: {}", i, symbols != nullptr ? symbols[i] : "?");
  }
  std::free(symbols);  // NOLINT: backtrace_symbols allocates with malloc
  return out;
}

}  // namespace

void set_thread_name(std::thread::native_handle_type thread, const char* name) noexcept {
  // Linux thread names are limited to 15 characters plus the terminator, so longer names are
  // truncated rather than rejected. The result of pthread_setname_np is ignored.
  char shortened[16] = {};
  std::snprintf(shortened, sizeof shortened, "%s", name);
  pthread_setname_np(thread, shortened);
}

void set_current_thread_name(const char* name) noexcept { set_thread_name(pthread_self(), name); }

// The stderr sink is added only on the first call; later calls only change the level, which is
// atomic and so is stored outside the lock.
void install_logger(spdlog::level::level_enum max_level) {
  auto& h = hub();
  {
    std::lock_guard lock(h.mutex);
    if (!h.installed) {
      h.sinks->add_sink(std::make_shared<spdlog::sinks::stderr_sink_mt>());
      h.installed = true;
    }
  }
  h.level.store(max_level);
}

void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink) { hub().sinks->add_sink(std::move(sink)); }

void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { hub().sinks->remove_sink(sink); }

void log_record(std::string_view target, spdlog::level::level_enum level, std::string_view message) {
  auto& h = hub();
  // A record passes when its level is at or above the threshold; off is never written.
  if (level < h.level.load() || level == spdlog::level::off) return;
  try {
    // Passing the message as an argument keeps any braces in it from being read as format fields.
    h.logger_for(target)->log(level, "{}", message);
  } catch (...) {
    // A logger that cannot write drops the record.
  }
}

// Written at err under the "panic" target, so a threshold of critical or off drops it.
void log_panic(std::string_view message, std::source_location where) {
  log_record("panic", spdlog::level::err,
             fmt::format("thread '{}' panicked at {}:{}:{}: {}\nbacktrace:{}", thread_name(),
                         where.file_name(), where.line(), where.column(), message, backtrace_text()));
}

}  // namespace pfw
