// The runtime's units service: conversions between the host codes and the
// simulator spellings, failures that leave the number unchanged with a
// diagnostic, and the open/close life of the unit system.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/unit32.h"
#include "minihost/Runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#define TARNIX_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNIX_TEST_ASAN 1
#endif
#endif
#ifdef TARNIX_TEST_ASAN
// The sanitizer runtime's count of live heap bytes (declared here: GCC 12
// ships no sanitizer/allocator_interface.h).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

// Every test starts and ends with the library closed and no diagnostics.
class Units : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  void TearDown() override {
    Reset();
    minihost::recorder::Stop();
  }
  static void Reset() {
    while (units_is_open()) units_close();
    minihost::ClearUnitDiagnostics();
  }
};

// Exact factors from the definitions: 1 lb = 0.45359237 kg, 1 ft = 0.3048 m,
// 1 in = 25.4 mm, 1 US gal = 231 in3, 1 lbf = 0.45359237 kg x 9.80665 m/s2.
constexpr double kLb = 0.45359237;
constexpr double kFt = 0.3048;
constexpr double kFt3 = kFt * kFt * kFt;
constexpr double kGal = 231 * 0.0254 * 0.0254 * 0.0254;     // m3
constexpr double kPsi = kLb * 9.80665 / (0.0254 * 0.0254);  // Pa

struct Case {
  const char* from;
  const char* to;
  double input;
  double expected;
  bool exact;  // compared with ==, otherwise within 4 ulps
};

const Case kCases[] = {
    // Mass flow.
    {"LB/H", "lb/h", 5, 5, true},
    {"LB/H", "kg/h", 1, kLb, true},
    {"kg/h", "LB/H", kLb, 1, true},
    {"kg/s", "LB/H", 1, 3600 / kLb, false},
    {"t/h", "LB/H", 1, 1000 / kLb, false},
    // Density.
    {"PCF", "lb/ft3", 2, 2, true},
    {"PCF", "kg/m3", 1, kLb / kFt3, false},
    {"g/cm3", "PCF", 1, 1000 * kFt3 / kLb, false},
    {"kg/m3", "PCF", 1000, 1000 * kFt3 / kLb, false},
    // Viscosity.
    {"CPOISE", "cP", 1.5, 1.5, true},
    {"mPa.s", "CPOISE", 2, 2, true},
    {"Pa.s", "CPOISE", 1, 1000, true},
    {"LB/FT/H", "CPOISE", 1, 1000 * kLb / (kFt * 3600), false},
    {"cP", "LB/FT/H", 1, kFt * 3600 / (1000 * kLb), false},
    // Pressure.
    {"PSI", "psi", 3, 3, true},
    {"PSI", "Pa", 1, kPsi, false},
    {"PSI", "kPa", 1, kPsi / 1000, false},
    {"bar", "PSI", 1, 1e5 / kPsi, false},
    // Length.
    {"INCHES", "MM", 1, 25.4, true},
    {"INCHES", "MM", 2, 50.8, true},
    {"MM", "INCHES", 50.8, 2, true},
    {"FEET", "INCHES", 1, 12, true},
    {"INCHES", "FEET", 18, 1.5, true},
    {"m", "FEET", 0.3048, 1, true},
    {"in", "INCHES", 4, 4, true},
    {"ft", "FEET", 4, 4, true},
    {"mm", "MM", 4, 4, true},
    {"mm", "m", 1500, 1.5, true},
    // Volume flow.
    {"CFH", "CFS", 3600, 1, true},
    {"m3/h", "CFH", 1, 1 / kFt3, false},
    {"ft3/h", "CFH", 7, 7, true},
    {"CFS", "GPM", 1, kFt3 * 60 / kGal, false},
    {"GPM", "m3/h", 1, kGal * 60, false},
    {"gal/min", "GPM", 1, 1, true},
    // Host codes in any case and with padding.
    {"gpm", "Cfs", 448.83116883116884, 1, false},
    {"inches", "mm", 1, 25.4, true},
    {" LB/H ", "kg/h", 1, kLb, true},
};

TEST_F(Units, ConvertsBetweenHostCodesAndSimulatorSpellings) {
  ASSERT_EQ(units_open(), 1);
  char message[256] = "stale";
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    double value = c.input;
    EXPECT_EQ(units_adjust(c.from, c.to, value, value, message, "", "b"), 1);
    if (c.exact) {
      EXPECT_EQ(value, c.expected);
    } else {
      EXPECT_DOUBLE_EQ(value, c.expected);
    }
    EXPECT_STREQ(message, "");
    // The private catalog behind ConvertUnits agrees.
    double again = c.input;
    EXPECT_TRUE(minihost::ConvertUnits(c.from, c.to, again));
    EXPECT_EQ(again, value);
  }
  EXPECT_TRUE(minihost::UnitDiagnostics().empty());
}

TEST_F(Units, RoundTripsComeBack) {
  const char* hostCodes[] = {"LB/H", "PCF", "CPOISE", "LB/FT/H", "PSI", "INCHES",
                             "FEET", "MM",  "CFH",    "CFS",     "GPM"};
  const char* partners[] = {"kg/s", "g/cm3", "Pa.s", "mPa.s", "bar",    "m",
                            "m",    "in",    "m3/h", "m3/h",  "gal/min"};
  ASSERT_EQ(units_open(), 1);
  for (std::size_t i = 0; i < std::size(hostCodes); ++i) {
    for (double x : {1.0, 0.1, 123.456, 1e-6, 7.5e5}) {
      SCOPED_TRACE(std::string(hostCodes[i]) + " <-> " + partners[i] + " at " + std::to_string(x));
      double value = x;
      units_adjust(hostCodes[i], partners[i], value, value, nullptr, "", "b");
      units_adjust(partners[i], hostCodes[i], value, value, nullptr, "", "b");
      EXPECT_DOUBLE_EQ(value, x);
    }
  }
}

TEST_F(Units, FailuresLeaveTheNumberWithADiagnostic) {
  struct Failure {
    const char* from;
    const char* to;
    const char* diagnostic;
  } failures[] = {
      {"quux", "LB/H", "unknown unit \"quux\""},
      {"LB/H", "quux", "unknown unit \"quux\""},
      {"kg/h", "PSI", "cannot convert \"kg/h\" to \"PSI\""},
      {"gal/min", "LB/H", "cannot convert \"gal/min\" to \"LB/H\""},
      {"LB/HR", "LB/H", "unknown unit \"LB/HR\""},
      {"", "LB/H", "no units given for a value to convert to \"LB/H\""},
      {nullptr, "LB/H", "no units given for a value to convert to \"LB/H\""},
      {"LB/H", "", "no units given to convert \"LB/H\" to"},
  };
  ASSERT_EQ(units_open(), 1);
  for (int pass = 0; pass < 2; ++pass) {  // the second pass answers from the cache
    for (const Failure& f : failures) {
      SCOPED_TRACE(std::string(f.from ? f.from : "(null)") + " -> " + f.to);
      minihost::ClearUnitDiagnostics();
      char message[256] = "";
      double output = -1;
      EXPECT_EQ(units_adjust(f.from, f.to, 42.5, output, message, "", "b"), 0);
      EXPECT_EQ(output, 42.5);
      EXPECT_EQ(minihost::UnitDiagnostics(), std::vector<std::string>{f.diagnostic});
      EXPECT_STREQ(message, f.diagnostic);
      double value = 42.5;
      EXPECT_FALSE(minihost::ConvertUnits(f.from ? f.from : "", f.to, value));
      EXPECT_EQ(value, 42.5);
    }
  }
}

// A conversion is answered for the texts as they read now, whatever
// address they come at: one buffer rewritten between calls (as a caller's
// units buffer is), a text that extends an earlier one, and a reopened
// library whose converters are new.
TEST_F(Units, RepeatedCallsFollowTheTextsNotTheirAddresses) {
  ASSERT_EQ(units_open(), 1);
  char from[32];
  static const char* const kTo = "MM";
  const struct {
    const char* from;
    int result;
    double expected;  // 1 converted; the input back when the call fails
  } steps[] = {
      {"INCHES", 1, 25.4}, {"INCHES", 1, 25.4}, {"FEET", 1, 304.8},       {"INCHES", 1, 25.4},
      {"INCHESX", 0, 1},   {"INCHE", 0, 1},     {"INCHES", 1, 25.4},      {"MM", 1, 1},
      {"", 0, 1},          {"FEET", 1, 304.8},  {"a 15-char text", 0, 1}, {"INCHES", 1, 25.4},
  };
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& step : steps) {
      SCOPED_TRACE(std::string(step.from) + " pass " + std::to_string(pass));
      std::strcpy(from, step.from);
      double value = 0;
      char message[256] = "stale";
      EXPECT_EQ(units_adjust(from, kTo, 1, value, message, "", "b"), step.result);
      EXPECT_EQ(value, step.expected);
      if (step.result == 1) {
        EXPECT_STREQ(message, "");
      }
    }
    // Offset units take a converter of the library's, made anew by the
    // reopened library.
    double celsius = 0;
    EXPECT_EQ(units_adjust("degF", "degC", 212, celsius, nullptr, "", "b"), 1);
    EXPECT_DOUBLE_EQ(celsius, 100);
    units_close();
    ASSERT_EQ(units_open(), 1);
  }
}

// Pairs whose texts begin alike (here mostly "kg" to "LB/H") compete for the
// same few places among a thread's recent conversions: each keeps its own
// factor however they take turns, and a text longer than a place holds
// converts all the same.
TEST_F(Units, PairsThatBeginAlikeKeepTheirOwnFactors) {
  ASSERT_EQ(units_open(), 1);
  const struct {
    const char* from;
    double expected;  // LB/H for 1 of `from`
  } pairs[] = {
      {"kg/h", 1 / kLb},          {"kg/s", 3600 / kLb},
      {"kg/min", 60 / kLb},       {"kg/d", 1 / (24 * kLb)},
      {"g/s", 3.6 / kLb},         {"t/h", 1000 / kLb},
      {"t/d", 1000 / (24 * kLb)}, {"(1000 gram)/(3600 second)", 1 / kLb},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& pair : pairs) {
      SCOPED_TRACE(std::string(pair.from) + " round " + std::to_string(round));
      double value = 0;
      EXPECT_EQ(units_adjust(pair.from, "LB/H", 1, value, nullptr, "", "b"), 1);
      EXPECT_DOUBLE_EQ(value, pair.expected);
    }
  }
}

// Threads convert at once through one open library: each gets the right
// numbers and sees only its own failures, and a closed-and-reopened library
// is not answered from a thread's cache of the earlier one.
TEST_F(Units, ThreadsConvertAtOnceWithTheirOwnDiagnostics) {
  ASSERT_EQ(units_open(), 1);
  double ignored = 0;
  units_adjust("quux", "LB/H", 1, ignored, nullptr, "", "b");  // the main thread's own failure
  constexpr int kThreads = 4;
  std::vector<std::vector<std::string>> seen(kThreads);
  std::vector<int> wrong(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &seen, &wrong] {
      const std::string unknown = std::string("quux") + static_cast<char>('a' + t);
      for (int i = 0; i < 2000; ++i) {
        double out = 0;
        if (units_adjust("kg/h", "LB/H", kLb, out, nullptr, "", "b") != 1 ||
            std::fabs(out - 1) > 1e-12)
          ++wrong[t];
        if (units_adjust("FEET", "INCHES", t, out, nullptr, "", "b") != 1 || out != 12.0 * t)
          ++wrong[t];
        if (i == 1000) units_adjust(unknown.c_str(), "LB/H", 1, out, nullptr, "", "b");
      }
      seen[t] = minihost::UnitDiagnostics();
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(wrong[t], 0);
    EXPECT_EQ(seen[t], std::vector<std::string>{"unknown unit \"quux" +
                                                std::string(1, static_cast<char>('a' + t)) + "\""});
  }
  EXPECT_EQ(minihost::UnitDiagnostics(), std::vector<std::string>{"unknown unit \"quux\""});
  units_close();
  double out = 0;
  EXPECT_EQ(units_adjust("FEET", "INCHES", 1, out, nullptr, "", "b"),
            0);  // closed: not from the cache
  ASSERT_EQ(units_open(), 1);
  EXPECT_EQ(units_adjust("FEET", "INCHES", 1, out, nullptr, "", "b"), 1);
  EXPECT_EQ(out, 12.0);
}

// The runtime's own unit checks and the host's conversions parse and
// resolve units of one unit system: new texts on both sides at once (each a
// parse and a converter) give the right numbers, and the thread sanitizer
// build sees no race between the two catalogs.
TEST_F(Units, UnitChecksAndHostConversionsShareOneSystem) {
  ASSERT_EQ(units_open(), 1);
  int wrongHost = 0, wrongChecks = 0;
  std::thread host([&wrongHost] {
    for (int i = 1; i <= 300; ++i) {
      const std::string from = std::to_string(i) + " ft";
      double out = 0;
      if (units_adjust(from.c_str(), "INCHES", 1, out, nullptr, "", "b") != 1 ||
          std::fabs(out - 12.0 * i) > 1e-9 * i)
        ++wrongHost;
    }
  });
  for (int i = 1; i <= 300; ++i) {
    const std::string from = std::to_string(i) + " lb";
    double value = 1;
    if (!minihost::IsKnownUnit(from) || !minihost::ConvertUnits(from, "kg", value) ||
        std::fabs(value - kLb * i) > 1e-9 * i)
      ++wrongChecks;
  }
  host.join();
  EXPECT_EQ(wrongHost, 0);
  EXPECT_EQ(wrongChecks, 0);
}

TEST_F(Units, MessageFitsA256CharacterBuffer) {
  ASSERT_EQ(units_open(), 1);
  std::string longUnit(400, 'q');
  char buffer[300];
  std::memset(buffer, '#', sizeof buffer);
  double value = 1;
  EXPECT_EQ(units_adjust(longUnit.c_str(), "MM", value, value, buffer, "", "b"), 0);
  EXPECT_EQ(std::strlen(buffer), 254u);
  EXPECT_EQ(buffer[255], '#');
  // The diagnostic itself is whole.
  ASSERT_EQ(minihost::UnitDiagnostics().size(), 1u);
  EXPECT_EQ(minihost::UnitDiagnostics()[0], "unknown unit \"" + longUnit + "\"");
}

TEST_F(Units, ClosedLibraryConvertsNothingButQueriesStillWork) {
  ASSERT_EQ(units_is_open(), 0);
  double value = 1;
  char message[256] = "";
  EXPECT_EQ(units_adjust("INCHES", "MM", value, value, message, "", "b"), 0);
  EXPECT_EQ(value, 1);
  EXPECT_STREQ(message, "units library is not open: \"INCHES\" to \"MM\" not converted");
  EXPECT_EQ(minihost::UnitDiagnostics().size(), 1u);

  EXPECT_TRUE(minihost::IsKnownUnit("GPM"));
  EXPECT_TRUE(minihost::IsKnownUnit("cP"));
  EXPECT_TRUE(minihost::IsKnownUnit("lb/(ft.h)"));
  EXPECT_FALSE(minihost::IsKnownUnit("quux"));
  EXPECT_FALSE(minihost::IsKnownUnit(""));
  EXPECT_TRUE(minihost::ConvertUnits("INCHES", "MM", value));
  EXPECT_EQ(value, 25.4);
  EXPECT_EQ(units_is_open(), 0);
}

TEST_F(Units, OpenCloseAndLoadFailure) {
  EXPECT_EQ(units_open(), 1);
  EXPECT_NE(units_is_open(), 0);
  EXPECT_EQ(units_open(), 1);  // already open: stays open
  double value = 2;
  EXPECT_EQ(units_adjust("FEET", "INCHES", value, value, nullptr, "", "b"), 1);
  EXPECT_EQ(value, 24);
  units_close();
  EXPECT_EQ(units_is_open(), 0);
  EXPECT_EQ(units_adjust("FEET", "INCHES", value, value, nullptr, "", "b"), 0);
  EXPECT_EQ(value, 24);

  minihost::ClearUnitDiagnostics();
  minihost::SimulateUnitsLoadFailure(true);
  EXPECT_EQ(units_open(), 0);
  EXPECT_EQ(units_is_open(), 0);
  ASSERT_EQ(minihost::UnitDiagnostics().size(), 1u);
  EXPECT_NE(minihost::UnitDiagnostics()[0].find("could not load"), std::string::npos);
  // Only the next open fails; a reopened system converts again.
  EXPECT_EQ(units_open(), 1);
  EXPECT_EQ(units_adjust("FEET", "INCHES", value, value, nullptr, "", "b"), 1);
  EXPECT_EQ(value, 288);
}

// Bytes the process holds allocated on the heap (AddressSanitizer keeps its
// own heap, which glibc's mallinfo2 does not see).
std::size_t AllocatedBytes() {
#ifdef TARNIX_TEST_ASAN
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A host that opens and closes the library around every call (as the
// module does when the host leaves it closed) must not grow: each reload
// of the unit system's XML once kept some 7.5 KB, 1.5 MB over these cycles.
TEST_F(Units, OpenCloseCyclesKeepTheHeapFlat) {
  auto cycle = [] {
    ASSERT_EQ(units_open(), 1);
    double value = 1;
    ASSERT_EQ(units_adjust("INCHES", "MM", value, value, nullptr, "", "b"), 1);
    ASSERT_EQ(value, 25.4);
    units_close();
  };
  for (int i = 0; i < 5; ++i) cycle();
  const std::size_t before = AllocatedBytes();
  for (int i = 0; i < 200; ++i) cycle();
  const std::size_t after = AllocatedBytes();
  EXPECT_LT(after, before + 64 * 1024) << "heap grew from " << before << " to " << after;
}

TEST_F(Units, ManyDistinctUnitsOverflowTheCacheSafely) {
  ASSERT_EQ(units_open(), 1);
  for (int i = 1; i <= 5000; ++i) {
    std::string from = std::to_string(i) + " mm";
    double value = 1;
    ASSERT_EQ(units_adjust(from.c_str(), "MM", value, value, nullptr, "", "b"), 1) << from;
    ASSERT_EQ(value, i);
  }
  double value = 1;
  EXPECT_EQ(units_adjust("INCHES", "MM", value, value, nullptr, "", "b"), 1);
  EXPECT_EQ(value, 25.4);
}

TEST_F(Units, UnitTypeSettingAndRecorderEvents) {
  minihost::SetUnitType(1);
  minihost::recorder::Start();
  EXPECT_EQ(units_is_open(), 0);
  units_open();
  EXPECT_EQ(units_get_unit_type(), 1);
  double value = 1;
  units_adjust("kg/h", "LB/H", value, value, nullptr, "", "b");
  units_close();
  minihost::recorder::Stop();
  EXPECT_EQ(minihost::recorder::Events(),
            (std::vector<std::string>{"units_is_open", "units_open", "units_get_unit_type",
                                      "units_adjust(kg/h,LB/H)", "units_close"}));
  minihost::SetUnitType(0);
  EXPECT_EQ(units_get_unit_type(), 0);
  EXPECT_THROW(minihost::SetUnitType(2), minihost::InputError);
  EXPECT_EQ(units_get_unit_type(), 0);
}

}  // namespace
