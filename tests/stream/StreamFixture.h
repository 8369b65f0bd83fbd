// Shared fixture of the stream tests: a project to build streams in, the
// units library opened around each test, and helpers over the recorder.
#ifndef TARNIX_TESTS_STREAM_STREAMFIXTURE_H
#define TARNIX_TESTS_STREAM_STREAMFIXTURE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "host/unit32.h"
#include "minihost/Runtime.h"

namespace stream_test {

// A number value of a host item, as the project holds it.
struct Number {
  const char* name;
  double value;
  const char* units;
};

// Exact unit factors: 1 lb = 0.45359237 kg, 1 ft = 0.3048 m.
inline constexpr double kKgPerLb = 0.45359237;
inline constexpr double kLbHPerKgH = 1.0 / kKgPerLb;
inline constexpr double kPcfPerKgM3 = 0.3048 * 0.3048 * 0.3048 / kKgPerLb;

inline void SetNumbers(OvItem& item, const std::vector<Number>& numbers) {
  for (const Number& n : numbers) item.SetNumber(n.name, n.value, n.units);
}

inline bool HasEvent(const std::vector<std::string>& events, std::string_view event) {
  return std::find(events.begin(), events.end(), event) != events.end();
}

inline long CountPrefix(const std::vector<std::string>& events, std::string_view prefix) {
  return std::count_if(events.begin(), events.end(),
                       [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { units_open(); }
  void TearDown() override {
    minihost::recorder::Stop();
    minihost::FailNextHostAllocations(0);
    units_close();
  }

  // Records host calls from now on; Recorded() stops and answers them.
  static void Record() { minihost::recorder::Start(); }
  static std::vector<std::string> Recorded() {
    minihost::recorder::Stop();
    return minihost::recorder::Events();
  }

  minihost::Project project;
};

}  // namespace stream_test

#endif  // TARNIX_TESTS_STREAM_STREAMFIXTURE_H
