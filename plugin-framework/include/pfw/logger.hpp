// The logger: installed once by the module's entry (maximum level INFO), records carry a target
// name ("panic" for a failed internal assertion).
#pragma once

#include <memory>
#include <source_location>
#include <stdexcept>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/sinks/sink.h>

namespace pfw {

// Installs the process's logger (standard error, maximum level max_level); later calls only
// change the level.
void install_logger(spdlog::level::level_enum max_level = spdlog::level::info);
// Extra sinks receive every record from now on (tests, host log forwarding).
void add_log_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_log_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

// One record under a target; dropped above the installed level or before install_logger.
void log_record(std::string_view target, spdlog::level::level_enum level, std::string_view message);

// The ERROR record of a failed internal assertion: target "panic", with the thread's name, the
// message, the source location and a backtrace.
void log_panic(std::string_view message,
               std::source_location where = std::source_location::current());

// Thrown by ensure() after its record is written; host entry points catch it.
class Panic : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An internal assertion: logs the panic record and throws Panic when the condition fails.
inline void ensure(bool condition, std::string_view message,
                   std::source_location where = std::source_location::current()) {
  if (condition) return;
  log_panic(message, where);
  throw Panic(std::string(message));
}

}  // namespace pfw
