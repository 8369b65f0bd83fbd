// The one number parser every number text goes through: table cells,
// line-list cells and command-line values.
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "textio/Number.h"
#include "tool/Output.h"

namespace {

using tarnix::textio::NumberStatus;

TEST(Number, WholeTextOnly) {
  struct Case {
    const char* text;
    NumberStatus status;
    double value;
  };
  const Case cases[] = {
      {"12.5", NumberStatus::kNumber, 12.5},
      {" \t+3e2 \r", NumberStatus::kNumber, 300.0},  // padded table cell from a CRLF file
      {"-0.25", NumberStatus::kNumber, -0.25},
      {"", NumberStatus::kNotANumber, 0},
      {"  ", NumberStatus::kNotANumber, 0},
      {"+-5", NumberStatus::kNotANumber, 0},
      {"++5", NumberStatus::kNotANumber, 0},
      {"12x", NumberStatus::kNotANumber, 0},
      {"1 2", NumberStatus::kNotANumber, 0},
      {"0x10", NumberStatus::kNotANumber, 0},
      {"1,5", NumberStatus::kNotANumber, 0},
      {"1e-400", NumberStatus::kNotANumber, 0},  // underflow
      {"inf", NumberStatus::kNotFinite, 0},
      {"-nan", NumberStatus::kNotFinite, 0},
      {"1e999", NumberStatus::kNotFinite, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    double value = -1.0;
    EXPECT_EQ(tarnix::textio::ReadNumber(c.text, value), c.status);
    EXPECT_EQ(value, c.status == NumberStatus::kNumber ? c.value : -1.0);  // untouched on refusal
  }
}

TEST(Number, DecimalCommaAsPoint) {
  struct Case {
    const char* text;
    const char* pointed;  // nullptr: not a decimal-comma number
  };
  const Case cases[] = {
      {"0,5", "0.5"},     {"-1,25e3", "-1.25e3"}, {" 7,0 ", " 7.0 "}, {"1.234,5", nullptr},
      {"1,2,3", nullptr}, {"a,b", nullptr},       {"12", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto pointed = tarnix::textio::DecimalCommaAsPoint(c.text);
    ASSERT_EQ(pointed.has_value(), c.pointed != nullptr);
    if (pointed) {
      EXPECT_EQ(*pointed, c.pointed);
    }
  }
}

TEST(Number, Integer) {
  long long value = 0;
  EXPECT_TRUE(tarnix::textio::ParseInteger(" +3305 ", value));
  EXPECT_EQ(value, 3305);
  EXPECT_FALSE(tarnix::textio::ParseInteger("3305.5", value));
  EXPECT_FALSE(tarnix::textio::ParseInteger("99999999999999999999", value));
}

// The reference for the rating's figures: the C library's exact rounding
// to ten significant digits, read back, in the shortest round-trip form.
std::string FigureByReference(double value) {
  char rounded[64];
  std::snprintf(rounded, sizeof rounded, "%.10g", value);
  char text[64];
  auto end = std::to_chars(text, text + sizeof text, std::strtod(rounded, nullptr)).ptr;
  return std::string(text, end);
}

std::string Figure(double value) {
  char text[tarnix::tool::kFigureChars];
  return std::string(text, tarnix::tool::FormatFigure(value, text));
}

TEST(Figure, HardCases) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {-0.0, "-0"},
      {15.0, "15"},
      {20.320000000000004, "20.32"},  // 0.8 in converted to mm
      {0.1 + 0.2, "0.3"},
      {2.496241645519351, "2.496241646"},
      {-0.0432920612183252, "-0.04329206122"},
      {10707.882905317121, "10707.88291"},
      {1234567890.0, "1234567890"},
      {1e9, "1e+09"},                    // shorter than 1000000000, as the shortest form writes it
      {1200000.0, "1200000"},            // fixed on a tie of lengths
      {123456789012.0, "123456789000"},  // shorter than 1.23456789e+11
      {12345678905.0, "12345678900"},    // an exact tie: to even
      {12345678915.0, "12345678920"},
      {1.5e15, "1.5e+15"},
      {9.99999999949999, "9.999999999"},
      {9.99999999951, "10"},  // rounds up a decade
      {0.00001, "1e-05"},
      {0.000123456789049, "0.000123456789"},
      {1e-300 * 2.5, "2.5e-300"},
      {6.02214076e23, "6.02214076e+23"},  // beyond the exact powers of ten
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Figure(c.value), FigureByReference(c.value));
    EXPECT_EQ(Figure(c.value), c.text);
  }
}

// Random doubles of every binade from 1e-30 to 1e30, and decimals of eleven
// digits ending in 5 (ties in decimal, just off them in binary), against the
// reference.
TEST(Figure, AgreesWithTheCLibrary) {
  std::mt19937_64 random(20261222);
  std::uniform_real_distribution<double> decade(-30.0, 30.0);
  for (int i = 0; i < 40000; ++i) {
    const double value = (i % 2 ? -1.0 : 1.0) * std::pow(10.0, decade(random));
    ASSERT_EQ(Figure(value), FigureByReference(value)) << value;
  }
  // Whole numbers, of one to twelve digits.
  for (int i = 0; i < 20000; ++i) {
    const double whole = std::floor(std::pow(10.0, decade(random) / 2.5 + 12.0));
    ASSERT_EQ(Figure(whole), FigureByReference(whole)) << whole;
  }
  std::uniform_int_distribution<long long> digits(1'000'000'000LL, 9'999'999'999LL);
  std::uniform_int_distribution<int> power(-20, 20);
  for (int i = 0; i < 40000; ++i) {
    const std::string text = std::to_string(digits(random)) + "5e" + std::to_string(power(random));
    const double value = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(Figure(value), FigureByReference(value)) << text;
  }
}

// The shortest form's fast path gives std::to_chars's bytes: decimals of
// up to 17 digits at every scale, integers, and doubles of random bits.
TEST(Shortest, AgreesWithToChars) {
  auto check = [](double value) {
    char ours[tarnix::tool::kFigureChars], theirs[64];
    const std::string a(ours, tarnix::tool::FormatShortest(value, ours));
    const std::string b(theirs, std::to_chars(theirs, theirs + sizeof theirs, value).ptr);
    return a == b ? std::string() : a + " against " + b;
  };
  for (double value : {0.0, -0.0, 1.0, 4.0, 100000.0, 1e15, 1e16, 123456789012345.0,
                       999999999999999.0, 0.1 + 0.2, 99792.021586, 6.065, 154.051, 1e22, 1e23,
                       5e-324, 2.2250738585072014e-308, 1.7976931348623157e308})
    EXPECT_EQ(check(value), "") << value;
  std::mt19937_64 random(20261223);
  std::uniform_int_distribution<int> length(1, 17), power(-25, 25);
  for (int i = 0; i < 40000; ++i) {
    std::string text = i % 2 ? "-" : "";
    const int digits = length(random);
    for (int d = 0; d < digits; ++d) text += static_cast<char>('0' + random() % 10);
    text += "e" + std::to_string(power(random));
    const double value = std::strtod(text.c_str(), nullptr);
    ASSERT_EQ(check(value), "") << text;
  }
  for (int i = 0; i < 20000; ++i) {
    const std::uint64_t bits = random();
    double value = 0;
    std::memcpy(&value, &bits, sizeof value);
    ASSERT_EQ(check(value), "") << bits;
  }
}

TEST(JsonString, Escapes) {
  struct Case {
    std::string_view text;
    bool inScript;
    const char* json;
  };
  const Case cases[] = {
      {"L-101 6\" <A&B>", false, R"("L-101 6\" <A&B>")"},
      {"L-101 6\" <A&B>", true, R"("L-101 6\" \u003cA\u0026B\u003e")"},
      {"a\\b\tc\nd\x01", false, R"("a\\b\tc\nd\u0001")"},
      {"K\xC3\xBChl \xE9\x85\x8D", false, "\"K\xC3\xBChl \xE9\x85\x8D\""},
      {"bad \xC3( \xFF", false, "\"bad \xEF\xBF\xBD( \xEF\xBF\xBD\""},
      {"", false, R"("")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    tarnix::tool::TextBlock block;
    tarnix::tool::BufferedWriter out(block);
    out.JsonString(c.text, c.inScript);
    out.Flush();
    EXPECT_EQ(block.View(), c.json);
  }
  // Plain texts are checked eight bytes at a time: a byte to escape at any
  // place of a word or of the tail is still escaped.
  struct Special {
    char byte;
    const char* escaped;
  };
  const Special specials[] = {
      {'"', "\\\""}, {'\\', "\\\\"}, {'\x1f', "\\u001f"}, {'\x80', "\xEF\xBF\xBD"}};
  for (const Special& special : specials) {
    for (std::size_t length = 1; length <= 17; ++length) {
      for (std::size_t at = 0; at < length; ++at) {
        std::string text(length, 'a');
        text[at] = special.byte;
        std::string json = "\"" + text + "\"";
        json.replace(at + 1, 1, special.escaped);
        tarnix::tool::TextBlock block;
        tarnix::tool::BufferedWriter out(block);
        out.JsonString(text);
        out.Flush();
        ASSERT_EQ(block.View(), json) << length << " " << at;
      }
    }
  }
}

// Figures written again are copied from the writer's recent ones: the same
// bytes as formatted anew, whatever repeats or shares a slot.
TEST(Figure, RepeatsWriteTheSameText) {
  std::mt19937_64 random(20261224);
  std::uniform_real_distribution<double> decade(-12.0, 12.0);
  std::vector<double> values;
  for (int i = 0; i < 300; ++i) values.push_back(std::pow(10.0, decade(random)));
  values.push_back(-0.0);
  values.push_back(0.0);
  values.push_back(-1.0 / 3.0 * 1e-300);  // the longest text a figure takes
  tarnix::tool::TextBlock block;
  tarnix::tool::BufferedWriter out(block);
  std::string expected;
  std::uniform_int_distribution<std::size_t> pick(0, values.size() - 1);
  for (int i = 0; i < 5000; ++i) {
    const double value = values[pick(random)];
    out.Figure(value);
    out.Put(' ');
    expected += Figure(value) + ' ';
  }
  out.Flush();
  EXPECT_EQ(block.View(), expected);
}

}  // namespace
