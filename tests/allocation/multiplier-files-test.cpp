#include "allocation/multiplier-files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "allocation/share-key.h"
#include "input/inputs.h"
#include "platform/double-text.h"
#include "platform/error.h"
#include "platform/parallel.h"
#include "test-dir.h"

namespace {

TEST(Multiplier, RoundedToEightPlaces) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double pumping;
    double share;
    const char* text;
  };
  const Case cases[] = {
      {1.0, 0.123456785, "0.12345679"},
      {-1.0, 0.123456785, "-0.12345679"},
      {2.0, 0.123456789, "0.24691358"},
      {100.0, 0.3333333333333333, "33.33333333"},
      {3.0, 0.1, "0.3"},
      {-1.0, 0.0, "0.0"},
      {-1.0, 0.000000001, "-0.0"},
      {1.0, 0.000000004, "0.0"},
      {1.0, 0.00000003, "3e-8"},
      {-1.0, 0.000000024, "-2e-8"},
      {250.0, 1.0, "250.0"},
      {-350.0, 0.5, "-175.0"},
      {1e6, 1.0, "1000000.0"},
      {1e15, 1.0, "999999999999999.9"},  // 1e23 is not a double: the scaling itself rounds
      {1e22, 1.0, "1e+22"},
      {1.0, nan, "NaN"},
      {1.0, INFINITY, "Infinity"},
      {-1.0, INFINITY, "-Infinity"},
      {0.0, INFINITY, "NaN"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(multiplierText(c.pumping, c.share), c.text) << c.pumping << " * " << c.share;
  }
}

// Multipliers written from their whole number of hundred-millionths give
// the text of the rounded value written as any double is: random products
// of every size and sign, and numbers of hundred-millionths at the edges of
// that writing (10^-6, 2^52 / 10^8) and with every count of trailing zeros.
TEST(Multiplier, EveryTextIsThatOfItsRoundedValue) {
  const auto plain = [](double pumping, double share) {
    return doubleText(std::round((0.0 + pumping * share) * 100000000.0) / 100000000.0);
  };
  std::mt19937_64 random(8);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 300000; ++i) {
    const double pumping = (random() & 1 ? -1.0 : 1.0) * std::pow(10.0, -9.0 + 21.0 * unit(random));
    const double share = i % 7 == 0 ? 1.0 : unit(random);
    ASSERT_EQ(multiplierText(pumping, share), plain(pumping, share)) << pumping << " * " << share;
  }
  std::vector<double> scaled;
  for (double n = 0; n <= 300; ++n) scaled.push_back(n);
  for (double n = 4503599627370496.0 - 300; n <= 4503599627370496.0 + 300; ++n) scaled.push_back(n);
  for (double p = 1; p < 1e16; p *= 10) {
    for (double k : {1.0, 7.0, 99.0}) scaled.push_back(k * p), scaled.push_back(k * p + 1), scaled.push_back(k * p - 1);
  }
  for (const double n : scaled) {
    for (const double sign : {1.0, -1.0}) {
      const double pumping = sign * n / 100000000.0;
      ASSERT_EQ(multiplierText(pumping, 1.0), plain(pumping, 1.0)) << n;
    }
  }
}

// A small pair of maps: irrigation holds c1l1 and c1l2, domestic c2l1.
struct Maps {
  TPropMap irrigation{{{1, 1, 0.25}, {1, 2, 0.75}}};
  TPropMap domestic{{{2, 1, 1.0}}};
};

CellProps wells(std::vector<std::string> names, std::vector<std::string> uses, std::vector<double> pumping) {
  CellProps t;
  for (const std::string& name : names) t.names.push_back(name);
  for (const std::string& use : uses) t.uses.push_back(use);
  t.pumping = std::move(pumping);
  t.first = t.second = t.third = std::vector<std::int64_t>(t.uses.size(), 0);
  return t;
}

// The maps as the run hands them to the wells, with the valley model's names.
ShareMapsOfWells mapsOfWells(const Maps& maps) {
  const Inputs inputs = inputsOf("valley", 3);
  return {&maps.irrigation, &maps.domestic, inputs.path(Table::irrigationWells), inputs.path(Table::semiWells),
          inputs.path(Table::irrigationAllocation), inputs.path(Table::domesticAllocation), {}};
}

// The file of t as the semi well table.
std::string build(const CellProps& t, const Maps& maps = Maps()) {
  const WellTables tables{wells({}, {}, {}), t};
  return buildMultiplierFiles(tables, wellKeys(tables), mapsOfWells(maps)).semi;
}

// The output stage: both well tables read, both files built, then written.
void outputStage(const Maps& maps) {
  const Inputs inputs = inputsOf("valley", 3);
  const WellTables tables{readCellProps(inputs.path(Table::irrigationWells)), readCellProps(inputs.path(Table::semiWells))};
  writeMultiplierFiles(buildMultiplierFiles(tables, wellKeys(tables), mapsOfWells(maps)));
}

TEST(MultiplierFile, LinesAndMapChoice) {
  EXPECT_EQ(build(wells({}, {}, {})), "single point\n");
  EXPECT_EQ(build(wells({"w_c1l2_", "w_c1l2_", "x_c2l1_", "w\xC3\xA9_c2l1\xC3\xA9"},
                        {"irrigation", "irrigation", "domestic", "stock"}, {100.0, -4.0, 8.0, 1.5})),
            "single point\n"
            "w_c1l2_ 75.0 1.0 0.0\n"
            "w_c1l2_ -3.0 1.0 0.0\n"
            "x_c2l1_ 8.0 1.0 0.0\n"
            "w\xC3\xA9_c2l1\xC3\xA9 1.5 1.0 0.0\n");
}

TEST(MultiplierFile, Failures) {
  const std::string f = "input-quenrith-semi-valley.csv";
  struct Case {
    CellProps table;
    std::string message;
  };
  const Case cases[] = {
      {wells({"w_c2l1_"}, {"irrigation"}, {1}),
       f + ":2: well \"w_c2l1_\": share key \"c2l1\" is not in the irrigation share map "
           "(input-quenrith-rep_well_irr-valley.csv)"},
      {wells({"w_c2l1_", "w_c1l1_"}, {"domestic", "Irrigation"}, {1, 1}),
       f + ":3: well \"w_c1l1_\": share key \"c1l1\" is not in the domestic share map "
           "(input-quenrith-rep_well_dom-valley.csv): its use \"Irrigation\" is not exactly \"irrigation\", which "
           "alone takes the irrigation map"},
      {wells({"w_c1l1_"}, {"irrigation "}, {1}),
       f + ":2: well \"w_c1l1_\": share key \"c1l1\" is not in the domestic share map "
           "(input-quenrith-rep_well_dom-valley.csv): its use \"irrigation \" is not exactly \"irrigation\", which "
           "alone takes the irrigation map"},
      {wells({"w_c1l1_"}, {" IRRIGATION"}, {1}),
       f + ":2: well \"w_c1l1_\": share key \"c1l1\" is not in the domestic share map "
           "(input-quenrith-rep_well_dom-valley.csv): its use \" IRRIGATION\" is not exactly \"irrigation\", which "
           "alone takes the irrigation map"},
      // Other uses that merely resemble it get no hint.
      {wells({"w_c1l1_"}, {"irrigations"}, {1}),
       f + ":2: well \"w_c1l1_\": share key \"c1l1\" is not in the domestic share map "
           "(input-quenrith-rep_well_dom-valley.csv)"},
      {wells({"w_c1l1_"}, {"irrigatio n"}, {1}),
       f + ":2: well \"w_c1l1_\": share key \"c1l1\" is not in the domestic share map "
           "(input-quenrith-rep_well_dom-valley.csv)"},
      {wells({"w_c1l1_"}, {"industrial"}, {1}),  // as long as "irrigation"
       f + ":2: well \"w_c1l1_\": share key \"c1l1\" is not in the domestic share map "
           "(input-quenrith-rep_well_dom-valley.csv)"},
      {wells({"sc_c1l1x"}, {"irrigation"}, {1}),
       f + ":2: well \"sc_c1l1x\": share key \"c_c1l1\" is not in the irrigation share map "
           "(input-quenrith-rep_well_irr-valley.csv)"},
      {wells({"wc"}, {"irrigation"}, {1}),
       f + ":2: well \"wc\": share key \"\" is not in the irrigation share map "
           "(input-quenrith-rep_well_irr-valley.csv)"},
      {wells({"w12l3"}, {"irrigation"}, {1}),
       f + ":2: well \"w12l3\": Value not in range: -1: the well name has no \"c\" to start its share key"},
      {wells({""}, {"irrigation"}, {1}),
       f + ":2: well \"\": Value not in range: -1: the well name has no \"c\" to start its share key"},
  };
  for (const Case& c : cases) EXPECT_EQ(failureOf([&] { build(c.table); }), c.message);
}

// A well whose layer the table lacks fails, though the table lists its cell
// at other layers: below it, above it, on both sides, and after a well of an
// earlier cell that was found. It never takes the share of another layer.
TEST(MultiplierFile, AnotherLayerOfTheCellIsNoShare) {
  const std::string f = "input-quenrith-semi-valley.csv";
  const std::string notInMap = "\" is not in the irrigation share map (input-quenrith-rep_well_irr-valley.csv)";
  const struct {
    std::vector<ShareEntry> irrigation;
    std::vector<std::string> names;
    std::string message;
  } cases[] = {
      {{{5, 2, 0.25}}, {"w_c5l1_"}, f + ":2: well \"w_c5l1_\": share key \"c5l1" + notInMap},
      {{{5, 1, 0.25}}, {"w_c5l2_"}, f + ":2: well \"w_c5l2_\": share key \"c5l2" + notInMap},
      {{{5, 1, 0.25}, {5, 3, 0.75}}, {"w_c5l2_"}, f + ":2: well \"w_c5l2_\": share key \"c5l2" + notInMap},
      {{{4, 2, 1.0}, {5, 3, 0.75}, {6, 1, 1.0}}, {"w_c4l2_", "w_c5l2_"},
       f + ":3: well \"w_c5l2_\": share key \"c5l2" + notInMap},
      {{{5, 2, 0.25}, {5, 4, 0.75}}, {"w_c5l3_", "w_c5l1_"},
       f + ":2: well \"w_c5l3_\": share key \"c5l3" + notInMap},
  };
  for (const auto& c : cases) {
    const Maps maps{TPropMap{c.irrigation}, TPropMap{{{2, 1, 1.0}}}};
    const CellProps t = wells(c.names, std::vector<std::string>(c.names.size(), "irrigation"),
                              std::vector<double>(c.names.size(), 8.0));
    EXPECT_EQ(failureOf([&] { build(t, maps); }), c.message) << c.names.back();
  }
}

// A name no reader of a parameter value file could take for one name fails
// before its share is looked up: white space between its characters, or a
// control character anywhere. Spaces around it are trimmed by every reader.
TEST(MultiplierFile, NamesNoReaderCanTakeFail) {
  const std::string f = "input-quenrith-semi-valley.csv:2: well ";
  const std::string between = ": the name holds white space between its characters, and a parameter value file "
                              "separates its fields by white space, one line each: no reader could take it for one "
                              "name";
  const std::string control = ": the name holds a control character, and a parameter value file separates its "
                              "fields by white space, one line each: no reader could take it for one name";
  const struct {
    std::string name;
    std::string message;  // empty: the line is written
  } cases[] = {
      {"w c1l1_", f + "\"w c1l1_\"" + between},
      {"w_c1l1 _", f + "\"w_c1l1 _\"" + between},
      {"a  b", f + "\"a  b\"" + between},
      {"w\tc1l1_", f + "\"w\\tc1l1_\"" + control},
      {"\tw_c1l1_", f + "\"\\tw_c1l1_\"" + control},
      {"w_c1l1_\x7F", f + "\"w_c1l1_\\x7F\"" + control},
      {std::string("w_c1l1_\0", 8), f + "\"w_c1l1_\\0\"" + control},
      {"w_c1l1\x1F", f + "\"w_c1l1\\x1F\"" + control},
      {" w_c1l1_", ""},
      {"  w_c1l1_", ""},
      {"w\xC2\xA0" "c1l1_", f + "\"w\\u{a0}c1l1_\"" + between},  // a no-break space is white space too
      {"w_c1l1\xC2\xA0", ""},
      {"\xE3\x80\x80w_c1l1_", ""},
      {" ", f + "\" \": Value not in range: -1: the well name has no \"c\" to start its share key"},
      // Names of capitals and digits alone, whose words hold no byte that a
      // looser test of eight at a time would take for one outside.
      {"ABCDEFGH IJK", f + "\"ABCDEFGH IJK\"" + between},
      {"AB1DEFGHI K", f + "\"AB1DEFGHI K\"" + between},
      {"ABCDEFGHIJKLMNO\tP", f + "\"ABCDEFGHIJKLMNO\\tP\"" + control},
  };
  const auto expectBuilt = [&](const std::string& name, const std::string& message) {
    const CellProps t = wells({name}, {"irrigation"}, {4});
    if (message.empty()) {
      EXPECT_EQ(build(t), "single point\n" + name + " 1.0 1.0 0.0\n") << quoted(name);
    } else {
      EXPECT_EQ(failureOf([&] { build(t); }), message) << quoted(name);
    }
  };
  for (const auto& c : cases) expectBuilt(c.name, c.message);
  // Names of 5 to 21 bytes, read eight at a time, with each kind of byte at
  // every place before the key and in place of the last byte: a space or a
  // control character fails wherever it is (a space only between
  // characters), a byte of UTF-8 that is no space, or any printable one, does
  // not.
  for (std::size_t pad = 0; pad <= 16; ++pad) {
    const std::string plain = std::string(pad, 'p') + "c1l1_";
    for (std::size_t at = 0; at < plain.size(); ++at) {
      if (at >= pad && at + 1 < plain.size()) continue;  // the key itself
      for (const char odd : {' ', '\t', '\x7F', '\x1F', '\0', '\x80', '!', '~'}) {
        std::string name = plain;
        name[at] = odd;
        if (odd == '\x80') name.insert(at, 1, '\xC2');  // U+0080: UTF-8, and no space
        std::string message;
        if (odd == ' ' && at > 0 && at + 1 < plain.size()) message = f + ::quoted(name) + between;
        if (odd == '\t' || odd == '\x7F' || odd == '\x1F' || odd == '\0') message = f + ::quoted(name) + control;
        expectBuilt(name, message);
      }
    }
  }
}

// Long tables are built in runs of wells side by side, or on one core one run
// after another onto the files' texts: the lines still come in row order,
// and the failure reported is that of the first failing well.
TEST(MultiplierFile, LongTablesInRowOrderAndTheFirstFailure) {
  struct AllCoresAfterwards {
    ~AllCoresAfterwards() { limitThreads(SIZE_MAX); }
  } allCoresAfterwards;
  for (const std::size_t threads : {SIZE_MAX, std::size_t{1}}) {
    SCOPED_TRACE(threads);
    limitThreads(threads);
    std::vector<std::string> names, uses;
    std::vector<double> pumping;
    std::string expected = "single point\n";
    for (int i = 0; i < 50000; ++i) {
      const bool irrigation = i % 3 != 0;
      names.push_back(irrigation ? "w" + std::to_string(i) + "_c1l2_" : "d" + std::to_string(i) + "_c2l1_");
      uses.push_back(irrigation ? "irrigation" : "domestic");
      pumping.push_back(4.0 * i);
      expected += names.back() + " " + (irrigation ? multiplierText(4.0 * i, 0.75) : multiplierText(4.0 * i, 1.0)) +
                  " 1.0 0.0\n";
    }
    EXPECT_TRUE(build(wells(names, uses, pumping)) == expected);
    names[47000] = "late_c9l9_";
    EXPECT_EQ(failureOf([&] { build(wells(names, uses, pumping)); }),
              "input-quenrith-semi-valley.csv:47002: well \"late_c9l9_\": share key \"c9l9\" is not in the irrigation "
              "share map (input-quenrith-rep_well_irr-valley.csv)");
    names[30001] = "none";
    names[30002] = "early_c9l9_";
    EXPECT_EQ(failureOf([&] { build(wells(names, uses, pumping)); }),
              "input-quenrith-semi-valley.csv:30003: well \"none\": Value not in range: -1: the well name has no \"c\" "
              "to start its share key");

    // Two tables built together fail as the first would fail alone.
    const Maps maps;
    const CellProps late = wells(names, uses, pumping);
    std::vector<std::string> early{"e_c2l1_", "none"};
    const CellProps second = wells(early, {"domestic", "domestic"}, {1, 1});
    const auto buildBoth = [&](const CellProps& a, const CellProps& b) {
      const WellTables tables{a, b};
      return buildMultiplierFiles(tables, wellKeys(tables), mapsOfWells(maps));
    };
    EXPECT_EQ(failureOf([&] { buildBoth(late, second); }),
              "input-quenrith-irr-valley.csv:30003: well \"none\": Value not in range: -1: the well name has no \"c\" "
              "to start its share key");
    const CellProps good = wells({"x_c2l1_"}, {"stock"}, {2});
    EXPECT_EQ(failureOf([&] { buildBoth(good, second); }),
              "input-quenrith-semi-valley.csv:3: well \"none\": Value not in range: -1: the well name has no \"c\" to "
              "start its share key");
    const MultiplierFiles both = buildBoth(good, good);
    EXPECT_EQ(both.irrigation, "single point\nx_c2l1_ 2.0 1.0 0.0\n");
    EXPECT_EQ(both.semi, "single point\nx_c2l1_ 2.0 1.0 0.0\n");
  }
}

TEST(MultiplierFiles, BothTablesBeforeAnyWrite) {
  TestDir dir;
  const Maps maps;
  const std::string heading = "name,row,col,depth,use,pumping\n";
  writeFile(kIrrigationFile, "old irrigation file, longer than the new one\n\n\n");
  writeFile(kSemiFile, "old semi file\n");

  // A missing key in the semi table: neither file is written.
  writeFile("input-quenrith-irr-valley.csv", heading + "w_c1l1_,1,1,1,irrigation,-8\n");
  writeFile("input-quenrith-semi-valley.csv", heading + "s_c1l1_,1,1,1,domestic,-8\n");
  EXPECT_THROW(outputStage(maps), Error);
  // A bad number in the semi table comes before a missing key in the irrigation table.
  writeFile("input-quenrith-irr-valley.csv", heading + "w_c9l9_,1,1,1,irrigation,-8\n");
  writeFile("input-quenrith-semi-valley.csv", heading + "s_c2l1_,1,1,1,domestic,x\n");
  EXPECT_EQ(failureOf([&] { outputStage(maps); }),
            "input-quenrith-semi-valley.csv:2: field 6 (pumping value): Invalid double: \"x\"");
  EXPECT_EQ(readFile(kIrrigationFile), "old irrigation file, longer than the new one\n\n\n");
  EXPECT_EQ(readFile(kSemiFile), "old semi file\n");

  // Both right: both replaced completely; a semi well may use the irrigation map.
  writeFile("input-quenrith-irr-valley.csv", heading + "w_c1l1_,1,1,1,irrigation,-8\n");
  writeFile("input-quenrith-semi-valley.csv", heading + "s_c2l1_,1,1,1,domestic,-8\ns_c1l2_,1,1,1,irrigation,4\n");
  outputStage(maps);
  EXPECT_EQ(readFile(kIrrigationFile), "single point\nw_c1l1_ -2.0 1.0 0.0\n");
  EXPECT_EQ(readFile(kSemiFile), "single point\ns_c2l1_ -8.0 1.0 0.0\ns_c1l2_ 3.0 1.0 0.0\n");
}

TEST(MultiplierFiles, SemiWriteFailureKeepsTheOldIrrigationFile) {
  TestDir dir;
  const Maps maps;
  const std::string heading = "h\n";
  writeFile("input-quenrith-irr-valley.csv", heading + "w_c1l1_,1,1,1,irrigation,-8\n");
  writeFile("input-quenrith-semi-valley.csv", heading);
  writeFile(kIrrigationFile, "old irrigation\n");
  std::filesystem::create_directory(kSemiFile);
  EXPECT_EQ(failureOf([&] { outputStage(maps); }),
            std::string("Cannot open file: ") + kSemiFile + ": Is a directory");
  EXPECT_EQ(readFile(kIrrigationFile), "old irrigation\n");

  // The irrigation file failing leaves the semi file untouched.
  std::filesystem::remove(kSemiFile);
  writeFile(kSemiFile, "old semi\n");
  std::filesystem::remove(kIrrigationFile);
  std::filesystem::create_directory(kIrrigationFile);
  EXPECT_THROW(outputStage(maps), Error);
  EXPECT_EQ(readFile(kSemiFile), "old semi\n");
}

}  // namespace
