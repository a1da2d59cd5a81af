/*
 * Checks the logging setup: records reach a capture sink added beside the installed logger, and
 * anything below info is dropped. A failed ensure writes one error record with target "panic",
 * then throws Panic. The fixture adds the sink in SetUp and removes it in TearDown, so each test
 * sees only its own records.
 */
#include "pfw/logger.hpp"

#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <spdlog/sinks/base_sink.h>

#include "pfw/worker.hpp"

namespace pfw {
namespace {

struct Record {
  std::string target;
  spdlog::level::level_enum level;
  std::string text;
};

// base_sink<std::mutex> takes its mutex before calling sink_it_, so records pushed from the test's
// second thread do not race.
class CaptureSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  std::vector<Record> records;

 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    // The logger name becomes the record's target, and the payload becomes the unformatted message
    // text.
    records.push_back({std::string(msg.logger_name.data(), msg.logger_name.size()), msg.level,
                       std::string(msg.payload.data(), msg.payload.size())});
  }
  void flush_() override {}
};

struct LoggerTest : ::testing::Test {
  std::shared_ptr<CaptureSink> sink = std::make_shared<CaptureSink>();
  void SetUp() override {
    // The logger is installed at info before the sink is added, so the sink starts out at that
    // level.
    install_logger(spdlog::level::info);
    add_log_sink(sink);
  }
  void TearDown() override { remove_log_sink(sink); }
};

TEST_F(LoggerTest, InfoIsTheMaximumLevel) {
  // The first argument of log_record shows up as the logger name, which is the record's target.
  log_record("kuv_test", spdlog::level::debug, "hidden");
  log_record("kuv_test", spdlog::level::info, "shown");
  ASSERT_EQ(sink->records.size(), 1u);
  EXPECT_EQ(sink->records[0].target, "kuv_test");
  EXPECT_EQ(sink->records[0].text, "shown");
}

TEST_F(LoggerTest, FailedAssertionWritesOnePanicRecordAndThrows) {
  // The panic runs on a named thread, so the record can be checked for the thread name set here.
  std::thread t([] {
    set_current_thread_name("audio-test");
    EXPECT_THROW(ensure(1 + 1 == 3, "arithmetic broke"), Panic);
  });
  t.join();
  ASSERT_EQ(sink->records.size(), 1u);
  const auto& r = sink->records[0];
  EXPECT_EQ(r.target, "panic");
  EXPECT_EQ(r.level, spdlog::level::err);
  EXPECT_NE(r.text.find("thread 'audio-test'"), std::string::npos) << r.text;
  EXPECT_NE(r.text.find("arithmetic broke"), std::string::npos);
  // The source location names this file, so it is taken from the ensure call site.
  EXPECT_NE(r.text.find("logger_test.cpp:"), std::string::npos);
  EXPECT_NE(r.text.find("backtrace:"), std::string::npos);
}

}  // namespace
}  // namespace pfw
