// Micro-benchmarks of the conversions and the line splitting, each beside the
// standard library (std::from_chars, std::to_chars) on the same data, and
// fast_float where it is installed. Items are values (or lines); bytes are
// the text processed.

#include <benchmark/benchmark.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#if PM_HAVE_FAST_FLOAT
#include <fast_float/fast_float.h>
#endif

#include "platform/double-text.h"
#include "platform/double.h"
#include "platform/integer.h"
#include "platform/line-cursor.h"
#include "platform/text.h"
#include "platform/utf8.h"

namespace {

// Each data set below holds this many values. It is a multiple of 10 so that the conductivity text
// ends in a line feed: hkData records a line only when it meets its '\n', so the values of an
// unfinished last line would be missing from lines.
constexpr std::size_t kValues = 100000;

// Advances the caller's state and mixes it into the result. Unsigned arithmetic wraps modulo 2^64,
// which the mixing relies on. The data sets start from fixed states, so a build measures the same
// data on every run.
std::uint64_t nextRandom(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

// A conductivity array body as the model generator writes it: ten values a
// line, each "  d.ddddddE±ee".
struct HkData {
  std::string text;                     // the lines, LF-terminated
  // These views, like those in pieces, point into text, so text must not change once they are
  // taken.
  std::vector<std::string_view> lines;  // the lines without terminators
  std::vector<std::string_view> pieces; // each value's text, without the gap
};

// Built once, on the first call. The benchmarks call it outside their timed loops first, so
// building the data is not part of any measured time.
const HkData& hkData() {
  static const HkData data = [] {
    HkData d;
    std::uint64_t state = 42;
    // A value takes 12 characters, as in "1.000000E-04", plus the terminating NUL.
    char value[16];
    for (std::size_t i = 1; i <= kValues; ++i) {
      // The remainder of 7 becomes an int before 4 is taken off, since an unsigned difference
      // would wrap instead of going negative. With remainders 2500000 and 5 the value is 3.5 times
      // 10^1, written "3.500000E+01".
      const double v = static_cast<double>(1000000 + nextRandom(state) % 9000000) / 1e6 *
                       std::pow(10.0, static_cast<int>(nextRandom(state) % 7) - 4);
      std::snprintf(value, sizeof value, "%.6E", v);
      d.text += "  ";
      d.text += value;
      if (i % 10 == 0) d.text += '\n';
    }
    std::size_t start = 0;
    for (std::size_t i = 0; i < d.text.size(); ++i) {
      if (d.text[i] == '\n') {
        d.lines.emplace_back(d.text.data() + start, i - start);
        start = i + 1;
      }
    }
    // A value starts at a character that follows a space and is no gap itself, so each is found
    // once. In "  1.000000E-04" that is i = 2, and the scan stops at j = 14, a piece of 12
    // characters. The last character of the text is a line feed and can be left out.
    for (std::size_t i = 0; i + 1 < d.text.size(); ++i) {
      if (d.text[i] != ' ' && d.text[i] != '\n' && (i == 0 || d.text[i - 1] == ' ')) {
        std::size_t j = i;
        while (j < d.text.size() && d.text[j] != ' ' && d.text[j] != '\n') ++j;
        d.pieces.emplace_back(d.text.data() + i, j - i);
      }
    }
    // Leaving d by move or in place keeps the string's heap buffer, and with it the views. A copy
    // would leave them pointing into the destroyed original.
    return d;
  }();
  return data;
}

// Table fields: cell numbers and factors of an allocation table.
struct TableData {
  std::vector<std::string> integers;
  std::vector<std::string> factors;
};

const TableData& tableData() {
  static const TableData data = [] {
    TableData d;
    std::uint64_t state = 7;
    for (std::size_t i = 0; i < kValues; ++i) {
      d.integers.push_back(std::to_string(1 + nextRandom(state) % 5000000));
      const std::uint64_t permille = nextRandom(state) % 201 * 5;
      // std::to_string writes six decimals and the loop below drops trailing zeros, keeping at
      // least three characters: 125 gives "0.125000" and then "0.125", 0 gives "0.0" and 1000
      // gives "1.0".
      std::string f = std::to_string(static_cast<double>(permille) / 1000.0);
      while (f.size() > 3 && f.back() == '0') f.pop_back();
      d.factors.push_back(f);
    }
    return d;
  }();
  return data;
}

// Multipliers as the output files hold them: pumping times a share, rounded
// to eight decimals.
const std::vector<double>& multipliers() {
  static const std::vector<double> data = [] {
    std::vector<double> d;
    std::uint64_t state = 9;
    for (std::size_t i = 0; i < kValues; ++i) {
      const double pumping = -static_cast<double>(1 + nextRandom(state) % 500000) / 100.0;
      // The divisor is no power of ten, so most shares have long fractions and the rounding below
      // has digits to remove. Pumping -100 with the share 1/999983 gives about -0.000100002, which
      // is rounded to -0.0001.
      const double share = static_cast<double>(nextRandom(state) % 1000000) / 999983.0;
      d.push_back(std::round(pumping * share * 1e8) / 1e8);
    }
    return d;
  }();
  return data;
}

// Takes the counts of one iteration and multiplies them by the iterations run, so it is called
// after the timed loop. A 0 stands for a quantity the benchmark does not count.
void setCounts(benchmark::State& state, std::size_t items, std::size_t bytes) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * items));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}

// Converts every field once per iteration and adds up the values, so that
// nothing is optimised away; the conversions differ only in convert.
template <class Sum, class Fields, class Convert>
void convertEach(benchmark::State& state, const Fields& fields, Convert convert) {
  // The byte count is added up before the loop over state, because only that loop is timed.
  std::size_t bytes = 0;
  for (const auto& f : fields) bytes += f.size();
  for (auto _ : state) {
    Sum sum = 0;
    // The string_view lets one loop serve both owned strings and views. Sum must be wide enough
    // for the total: 100000 cell numbers of up to 5000000 can reach 5e11, beyond 32 bits.
    for (const auto& f : fields) sum += convert(std::string_view(f));
    benchmark::DoNotOptimize(sum);
  }
  setCounts(state, fields.size(), bytes);
}

double viaToDouble(std::string_view f) {
  double v = 0;
  toDouble(f, v);
  return v;
}

// std::from_chars leaves v as it was when it fails, so the 0 above gives the sum a defined value.
// Like viaToDouble this is passed as a plain function pointer, so both run through the same
// instantiation of convertEach for a given field type.
double viaStdFromChars(std::string_view f) {
  double v = 0;
  std::from_chars(f.data(), f.data() + f.size(), v);
  return v;
}

// ---- double conversion

void BM_toDouble(benchmark::State& state) { convertEach<double>(state, hkData().pieces, viaToDouble); }
BENCHMARK(BM_toDouble);

void BM_stdFromCharsDouble(benchmark::State& state) {
  convertEach<double>(state, hkData().pieces, viaStdFromChars);
}
BENCHMARK(BM_stdFromCharsDouble);

#if PM_HAVE_FAST_FLOAT
void BM_fastFloatDouble(benchmark::State& state) {
  convertEach<double>(state, hkData().pieces, [](std::string_view f) {
    double v = 0;
    fast_float::from_chars(f.data(), f.data() + f.size(), v);
    return v;
  });
}
BENCHMARK(BM_fastFloatDouble);
#endif

// The factors are 3 to 5 characters long, against 12 for the conductivities, so this shows the
// cost of short fields.
void BM_toDoubleFactors(benchmark::State& state) { convertEach<double>(state, tableData().factors, viaToDouble); }
BENCHMARK(BM_toDoubleFactors);

void BM_stdFromCharsFactors(benchmark::State& state) {
  convertEach<double>(state, tableData().factors, viaStdFromChars);
}
BENCHMARK(BM_stdFromCharsFactors);

// ---- integer conversion

void BM_toInteger(benchmark::State& state) {
  convertEach<std::int64_t>(state, tableData().integers, [](std::string_view f) { return toInteger(f).value; });
}
BENCHMARK(BM_toInteger);

void BM_stdFromCharsInteger(benchmark::State& state) {
  convertEach<std::int64_t>(state, tableData().integers, [](std::string_view f) {
    std::int64_t v = 0;
    std::from_chars(f.data(), f.data() + f.size(), v);
    return v;
  });
}
BENCHMARK(BM_stdFromCharsInteger);

// ---- double to text

void BM_appendDoubleText(benchmark::State& state) {
  const auto& values = multipliers();
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the capacity, so later iterations hardly allocate. It also leaves exactly one
    // iteration's text in out after the loop, which setCounts needs as the byte count.
    out.clear();
    for (double v : values) {
      appendDoubleText(out, v);
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  setCounts(state, values.size(), out.size());
}
BENCHMARK(BM_appendDoubleText);

void BM_doubleText(benchmark::State& state) {
  const auto& values = multipliers();
  for (auto _ : state) {
    std::size_t n = 0;
    for (double v : values) n += doubleText(v).size();
    benchmark::DoNotOptimize(n);
  }
  setCounts(state, values.size(), 0);
}
BENCHMARK(BM_doubleText);

void BM_stdToChars(benchmark::State& state) {
  const auto& values = multipliers();
  std::string out;
  for (auto _ : state) {
    out.clear();
    char buffer[64];
    for (double v : values) {
      // The shortest form of a double needs at most 24 characters, so 64 always suffice and the
      // error code needs no look. No NUL is written, hence the append up to r.ptr.
      const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
      out.append(buffer, r.ptr);
      out += '\n';
    }
    benchmark::DoNotOptimize(out.data());
  }
  setCounts(state, values.size(), out.size());
}
BENCHMARK(BM_stdToChars);

// ---- lines, separators, UTF-8

void BM_nextLine(benchmark::State& state) {
  const std::string& text = hkData().text;
  for (auto _ : state) {
    // Each iteration needs a new cursor, as nextLine moves it on to the end of the text.
    LineCursor c = lineCursor(text);
    std::string_view line;
    std::size_t n = 0;
    while (nextLine(c, line)) n += line.size();
    benchmark::DoNotOptimize(n);
  }
  setCounts(state, hkData().lines.size(), text.size());
}
BENCHMARK(BM_nextLine);

void BM_memchrLines(benchmark::State& state) {
  const std::string& text = hkData().text;
  for (auto _ : state) {
    const char* p = text.data();
    const char* end = p + text.size();
    std::size_t n = 0;
    while (p < end) {
      const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      // Covers a last line without a line feed. The data here ends in one, so n comes to 140
      // characters for each of 10000 lines.
      if (lf == nullptr) lf = end;
      n += static_cast<std::size_t>(lf - p);
      p = lf + 1;
    }
    benchmark::DoNotOptimize(n);
  }
  setCounts(state, hkData().lines.size(), text.size());
}
BENCHMARK(BM_memchrLines);

void BM_splitTwoSpaces(benchmark::State& state) {
  const auto& lines = hkData().lines;
  for (auto _ : state) {
    std::size_t n = 0;
    // The trim comes first because every line opens with the same two spaces that separate its
    // values.
    for (std::string_view line : lines) n += split(trim(line), "  ").size();
    benchmark::DoNotOptimize(n);
  }
  setCounts(state, lines.size(), hkData().text.size());
}
BENCHMARK(BM_splitTwoSpaces);

void BM_findInvalidUtf8(benchmark::State& state) {
  const std::string& text = hkData().text;
  for (auto _ : state) benchmark::DoNotOptimize(findInvalidUtf8(text));
  // The text is pure ASCII, so the rate says nothing about multi-byte sequences.
  setCounts(state, 0, text.size());
}
BENCHMARK(BM_findInvalidUtf8);

// The whole per-layer path on the same text, without the file: lines, trim,
// two-space separators, conversion.
void BM_hkBodyToDouble(benchmark::State& state) {
  const auto& lines = hkData().lines;
  for (auto _ : state) {
    double sum = 0;
    for (std::string_view line : lines) {
      for (std::string_view piece : split(trim(line), "  ")) {
        double v = 0;
        toDouble(piece, v);
        sum += v;
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  // Items are values here, not lines, so the time per item compares directly with BM_toDouble; the
  // difference is mainly the cost of trim and split.
  setCounts(state, hkData().pieces.size(), hkData().text.size());
}
BENCHMARK(BM_hkBodyToDouble);

}  // namespace

// Defines main, which runs the benchmarks registered above, and so has to stand outside the
// unnamed namespace.
BENCHMARK_MAIN();
