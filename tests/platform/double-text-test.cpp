#include "platform/double-text.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "platform/double.h"

namespace {

TEST(DoubleText, Examples) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* text;
  };
  // Plain decimals keep a point even for whole numbers (1e20 ends in ".0"), while the exponent
  // form has none for a single digit (1e+21). NaN loses its sign; zero keeps it.
  const Case cases[] = {
      {250.0, "250.0"},
      {0.3, "0.3"},
      {0.30000000000000004, "0.30000000000000004"},
      {-0.12345679, "-0.12345679"},
      {33.33333333, "33.33333333"},
      {1.0, "1.0"},
      {-2.0, "-2.0"},
      {0.000001, "0.000001"},
      {0.0000012, "0.0000012"},
      {123456.789, "123456.789"},
      {1e20, "100000000000000000000.0"},
      {123456789012345680000.0, "123456789012345680000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {1e-8, "1e-8"},
      {1.5e-7, "1.5e-7"},
      {-1e-7, "-1e-7"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {inf, "Infinity"},
      {-inf, "-Infinity"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {-std::numeric_limits<double>::quiet_NaN(), "NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(doubleText(c.value), c.text) << c.text;
}

// Every finite double, written and read back, is the same double, bit for
// bit; plain decimal exactly in the range [1e-6, 1e21).
TEST(DoubleText, ReadsBackBitForBit) {
  std::mt19937_64 random(7);
  // An ASSERT that fails in here leaves only the lambda, so the loops below go on with the next
  // value.
  auto check = [](double x) {
    const std::string text = doubleText(x);
    double back;
    ASSERT_TRUE(toDouble(text, back)) << text;
    // Compared as bits, since == would take -0.0 for 0.0.
    ASSERT_EQ(std::bit_cast<std::uint64_t>(back), std::bit_cast<std::uint64_t>(x)) << text;
    const double m = std::fabs(x);
    const bool plain = m >= 1e-6 && m < 1e21;
    // Zero lies below 1e-6 and is still written without an exponent.
    ASSERT_EQ(text.find('e') == std::string::npos, plain || x == 0) << text;
    if (plain) {
      ASSERT_NE(text.find('.'), std::string::npos) << text;
    }
  };
  for (int i = 0; i < 300000; ++i) {
    // Random bits reach all exponents, subnormals included; NaN and infinity are skipped.
    const double x = std::bit_cast<double>(random());
    if (std::isfinite(x)) check(x);
  }
  // Values of the sizes multipliers really have, and the range edges.
  for (int i = 0; i < 100000; ++i) {
    // The shift leaves 53 bits, which ldexp scales into [0, 1); the result has up to eight
    // decimals and is at most 10000: 0.5 becomes 5000.
    check(std::round(std::ldexp(static_cast<double>(random() >> 11), -53) * 1e12) / 1e8);
  }
  // At 1e-6 the edge itself is plain and its lower neighbour is not; at 1e21 it is the other way
  // round.
  for (double edge : {1e-6, 1e21}) {
    check(edge);
    check(std::nextafter(edge, 0.0));
    check(std::nextafter(edge, 1e300));
  }
}

}  // namespace
