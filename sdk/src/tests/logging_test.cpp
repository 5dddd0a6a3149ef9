#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "client/logging.hpp"
#include "matrix/core/log.hpp"
#include "morvane_ffi/client_ffi.hpp"

namespace morvane_sdk_ffi::client {
namespace {

using spdlog::level::level_enum;

TEST(LogLevel, OnlyTheFiveExactLowerCaseWordsAreKept) {
  struct Case {
    std::string_view given, expected;
  } cases[] = {
      {"error", "error"}, {"warn", "warn"}, {"info", "info"},   {"debug", "debug"}, {"trace", "trace"},
      {"WARN", "warn"},   {"Debug", "warn"}, {" warn", "warn"}, {"warn ", "warn"}, {"", "warn"},
      {"verbose", "warn"}, {"off", "warn"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_log_level(c.given), c.expected) << "level '" << c.given << "'";
}

TEST(LogFilterChoice, FollowsFilterThenEnvironmentThenLevel) {
  struct Case {
    const char* name;
    std::string_view level, filter;
    std::optional<std::string_view> env;
    std::string expected;
  } cases[] = {
      {"level word filter builds the library default", "warn", "debug", std::nullopt,
       "matrix=debug,matrix::http=off"},
      {"level word filter wins over the environment", "warn", "trace", "morvane=info",
       "matrix=trace,matrix::http=off"},
      {"other filter is used verbatim", "info", "morvane=debug,matrix::http=trace", std::nullopt,
       "morvane=debug,matrix::http=trace"},
      {"upper-case level word filter is a verbatim filter", "warn", "DEBUG", std::nullopt, "DEBUG"},
      {"empty filter takes the environment over the level", "trace", "", "matrix=error", "matrix=error"},
      {"empty filter without environment uses the level", "info", "", std::nullopt,
       "matrix=info,matrix::http=off"},
      {"unknown level falls back to warn", "LOUD", "", std::nullopt, "matrix=warn,matrix::http=off"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_log_filter(c.level, c.filter, c.env), c.expected) << c.name;
}

TEST(LogFilterDirectives, LongestMatchingTargetWinsAndBadDirectivesAreSkipped) {
  struct Case {
    const char* directives;
    level_enum default_level;
    const char* target;
    level_enum expected;
  } cases[] = {
      {"matrix=debug,matrix::http=off", level_enum::warn, "matrix", level_enum::debug},
      {"matrix=debug,matrix::http=off", level_enum::warn, "matrix::http", level_enum::off},
      {"matrix=debug,matrix::http=off", level_enum::warn, "matrix::sync", level_enum::debug},
      {"matrix=debug,matrix::http=off", level_enum::warn, "morvane", level_enum::warn},
      // A prefix that is not a whole path segment does not match.
      {"matrix=debug", level_enum::warn, "matrixish", level_enum::warn},
      {"trace", level_enum::warn, "morvane", level_enum::trace},
      {"info,matrix=error", level_enum::warn, "morvane", level_enum::info},
      {" matrix = Trace , ", level_enum::warn, "matrix", level_enum::trace},
      {"matrix=loud,=debug,morvane", level_enum::err, "matrix", level_enum::err},
      {"matrix=loud,=debug,morvane", level_enum::err, "morvane", level_enum::err},
      {"matrix=info,matrix=error", level_enum::warn, "matrix", level_enum::err},
  };
  for (const auto& c : cases) {
    LogFilter filter(c.directives, c.default_level);
    EXPECT_EQ(filter.level_for(c.target), c.expected) << "'" << c.directives << "' for " << c.target;
  }
}

// The sink is process-wide, so these run in a fresh process of their own.
TEST(LogSetupDeathTest, FirstEngineInstallsTheSinkAndLaterOnesKeepIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::unsetenv(kLogFilterEnv);
        auto first = morvane_ffi::client_create("warn", "debug");
        const bool was_installed = matrix::log::installed();
        auto second = morvane_ffi::client_create("trace", "matrix=off");
        const bool kept = matrix::log::get(matrix::log::kTarget)->level() == level_enum::debug &&
                          matrix::log::get(matrix::log::kHttpTarget)->level() == level_enum::off &&
                          matrix::log::get(kEngineLogTarget)->level() == level_enum::warn;
        const bool second_ignored = !setup_logging("trace", "trace");
        std::exit(first && second && was_installed && kept && second_ignored ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(LogSetupDeathTest, EnvironmentFilterAppliesWhenNoFilterIsGiven) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        ::setenv(kLogFilterEnv, "matrix::http=debug", 1);
        auto engine = morvane_ffi::client_create("error", "");
        const bool ok = matrix::log::get(matrix::log::kHttpTarget)->level() == level_enum::debug &&
                        matrix::log::get(matrix::log::kTarget)->level() == level_enum::err;
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace morvane_sdk_ffi::client
