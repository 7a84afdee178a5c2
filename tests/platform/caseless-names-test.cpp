#include "platform/caseless-names.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/text.h"

namespace {

// Names of a few letters in both cases, many of them met again in another
// case, each entered as PEST compares them: the first of its letters is the
// one found, for a name entered and for any case of it, and a name never
// entered finds none.
TEST(CaselessNames, TheFirstOfEachNameWhateverItsCase) {
  for (const std::size_t count : {1u, 40u, 5000u}) {
    std::mt19937 random(static_cast<unsigned>(count));
    const std::string letters = "abAB_1";
    std::vector<std::string> names;
    std::vector<std::uint64_t> hashes;
    for (std::size_t i = 0; i < count; ++i) {
      std::string name(1 + random() % 6, ' ');
      for (char& c : name) c = letters[random() % letters.size()];
      names.push_back(name);
      hashes.push_back(asciiCaselessHash(name));
    }
    const auto sameAs = [&](const std::string& name, std::uint64_t hash) {
      return [&names, &hashes, &name, hash](std::size_t i) {
        return hashes[i] == hash && equalIgnoringAsciiCase(names[i], name);
      };
    };
    CaselessNames table = caselessNames(count);
    std::map<std::string, std::size_t> first;  // by lower-case name
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t expected = first.emplace(asciiLower(names[i]), i).first->second;
      ASSERT_EQ(enterName(table, hashes[i], i, sameAs(names[i], hashes[i])), expected) << count << " " << names[i];
    }
    for (const auto& [lower, index] : first) {
      std::string upper = lower;
      for (char& c : upper) c = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      for (const std::string& name : {lower, upper}) {
        EXPECT_EQ(findName(table, asciiCaselessHash(name), sameAs(name, asciiCaselessHash(name))), index) << name;
      }
    }
    const std::string absent = "abc-";
    EXPECT_EQ(findName(table, asciiCaselessHash(absent), sameAs(absent, asciiCaselessHash(absent))), SIZE_MAX);
  }
}

// Hashes made to meet: the caller is asked about a name only where the top
// halves of the hashes match, and a name it does not take for the same is
// entered beside the other, in the slot after it, and found there.
TEST(CaselessNames, TheCallerIsAskedOnlyWhereTheTopHalvesMatch) {
  const std::uint64_t hashes[] = {0x0000000100000005u, 0x0000000200000005u, 0x0000000100000015u};
  CaselessNames table = caselessNames(3);
  std::vector<std::size_t> asked;
  const auto never = [&](std::size_t i) {
    asked.push_back(i);
    return false;
  };
  for (std::size_t i = 0; i < 3; ++i) ASSERT_EQ(enterName(table, hashes[i], i, never), i);
  // The second starts where the first lies, with another top half; the
  // third starts there too (16 slots), with the first's top half.
  EXPECT_EQ(asked, std::vector<std::size_t>{0});
  asked.clear();
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(findName(table, hashes[i], [i](std::size_t other) { return other == i; }), i);
  }
  EXPECT_EQ(findName(table, 0x0000000300000005u, never), SIZE_MAX);
  EXPECT_TRUE(asked.empty());
}

}  // namespace
