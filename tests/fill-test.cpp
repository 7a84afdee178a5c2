// Filling PEST templates: a table of templates and parameter value files,
// each with the text it fills to or the failure it gives.

#include "fill.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test-dir.h"

namespace {

struct Case {
  const char* name;
  std::string tpl;                 // the template's text
  std::vector<std::string> files;  // the parameter value files' texts: a.par, b.par, ...
  std::string result;              // the filled text, or the failure
};

std::string fill(const Case& c) {
  writeFile("t.tpl", c.tpl);
  std::vector<std::string> paths;
  for (std::size_t i = 0; i < c.files.size(); ++i) {
    paths.push_back(std::string(1, static_cast<char>('a' + i)) + ".par");
    writeFile(paths.back(), c.files[i]);
  }
  try {
    return filledTemplate("t.tpl", paths);
  } catch (const std::exception& e) {
    return e.what();
  }
}

const std::string kPar = "single point\nw_c1l1_ -1010.6 1.0 0.0\nw_c2l1_ 0.12345679 1.0 0.0\n";

TEST(Fill, TemplatesAndTheirResults) {
  const std::vector<Case> cases = {
      {"fields right-justified, text around them kept", "ptf ~\n1 1 1 ~ w_c1l1_  ~ x\n~w_c2l1_  ~~w_c1l1_~\n",
       {kPar}, "1 1 1      -1010.6 x\n 0.12345679  -1010.6\n"},
      {"names in any case, line ends kept, last line open", "PTF $\r\n$W_C1L1_$\r\nno field\n$w_C2l1_    $",
       {kPar}, "  -1010.6\r\nno field\n   0.12345679"},
      {"a value exactly as wide as its field", "ptf #\n#w_c1l#\n", {"double point\nw_c1l -1010.6\n"}, "-1010.6\n"},
      {"values from several files, the same text twice is fine", "ptf ~\n~ a ~ ~ b ~\n",
       {"single point\na 1.5 1 0\n", "single point\nb 2.5 1 0\nA 1.5 1 0\n"}, "  1.5   2.5\n"},
      {"only the ptf line", "ptf ~\n", {kPar}, ""},
      {"too narrow", "ptf ~\nx ~w_c1l1_~\n", {"single point\nw_c1l1_ -1010.60000 1.0 0.0\n"},
       "t.tpl:2: parameter \"w_c1l1_\": its value \"-1010.60000\" needs 11 characters, but the field \"~w_c1l1_~\" "
       "has 9 from marker to marker"},
      {"unknown name", "ptf ~\n\n~ w_c9l1_ ~\n", {kPar},
       "t.tpl:3: parameter \"w_c9l1_\" of the field \"~ w_c9l1_ ~\" is in no parameter value file read"},
      {"no closing marker", "ptf ~\n~ w_c1l1_ ~ ~ w_c2l1_\n", {kPar},
       "t.tpl:2: the field \"~ w_c2l1_\" has no closing marker \"~\" on its line"},
      {"no name", "ptf ~\n~   ~\n", {kPar}, "t.tpl:2: the field \"~   ~\" holds no parameter name"},
      {"a letter as marker", "ptf x\n", {kPar},
       "t.tpl:1: the marker \"x\" is a letter or a digit, which a template's own text may hold: choose another "
       "character, such as \"$\" or \"~\""},
      {"a digit as marker", "ptf 7\n", {kPar},
       "t.tpl:1: the marker \"7\" is a letter or a digit, which a template's own text may hold: choose another "
       "character, such as \"$\" or \"~\""},
      {"no marker", "ptf \n", {kPar},
       "t.tpl:1: the first line is \"ptf \": \"ptf\" is followed by the marker, one character, and nothing else"},
      {"more after the marker", "ptf ~ ~\n", {kPar},
       "t.tpl:1: the first line is \"ptf ~ ~\": \"ptf\" is followed by the marker, one character, and nothing else"},
      {"no ptf line", "jtf ~\n", {kPar},
       "t.tpl:1: no PEST template: its first line is \"jtf ~\", not \"ptf\" and the marker character"},
      {"ptf run into the marker", "ptf~\n", {kPar},
       "t.tpl:1: no PEST template: its first line is \"ptf~\", not \"ptf\" and the marker character"},
      {"an empty template", "", {kPar}, "t.tpl: no PEST template: it is empty"},
      {"one name, two values", "ptf ~\n", {kPar, "single point\nw_c1l1_ -1010.60 1.0 0.0\n"},
       "b.par:2: parameter \"w_c1l1_\" is given the value \"-1010.60\", but \"-1010.6\" at a.par:2 (two wells of one "
       "name): a template field holds one value"},
      {"names differing in case, two values", "ptf ~\n", {"single point\nw_c1L1_ 1.0\nW_c1l1_ 2.0\n"},
       "a.par:3: parameter \"W_c1l1_\" is given the value \"2.0\", but as \"w_c1L1_\" \"1.0\" at a.par:2 (PEST takes "
       "names that differ only in case for one): a template field holds one value"},
      {"no parameter value file", "ptf ~\n", {"w_c1l1_ 1.0 1.0 0.0\n"},
       "a.par:1: no parameter value file: its first line is \"w_c1l1_ 1.0 1.0 0.0\", not \"single point\" or "
       "\"double point\""},
      {"an empty parameter value file", "ptf ~\n", {""}, "a.par: no parameter value file: it is empty"},
      {"a name without a value", "ptf ~\n", {"single point\n\nw_c1l1_\n"},
       "a.par:3: parameter \"w_c1l1_\" has no value: a line holds a name, a value, a scale and an offset"},
      {"a value that is no number", "ptf ~\n", {"single point\nw_c1l1_ 1,5 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"1,5\" is no number"},
      {"a value that is not finite", "ptf ~\n", {"single point\nw_c1l1_ NaN 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"NaN\" is not finite, which no model reads"},
      {"an infinite value", "ptf ~\n", {"single point\nw_c1l1_ Infinity 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"Infinity\" is not finite, which no model reads"},
      {"a negative infinite value", "ptf ~\n", {kPar + "w_c3l1_ -Infinity 1.0 0.0\n"},
       "a.par:4: parameter \"w_c3l1_\": its value \"-Infinity\" is not finite, which no model reads"},
      {"a value beyond the doubles", "ptf ~\n", {"single point\nw_c1l1_ 1e999 1.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": its value \"1e999\" is not finite, which no model reads"},
      {"a scale", "ptf ~\n", {"single point\nw_c1l1_ 2.0 2.0 0.0\n"},
       "a.par:2: parameter \"w_c1l1_\": scale \"2.0\" and offset \"0.0\": its model value is value times scale plus "
       "offset, but a filled field holds the value's text as written, so the scale must be 1 and the offset 0"},
      {"an offset", "ptf ~\n", {"single point\nw_c1l1_ 2.0 1 1\n"},
       "a.par:2: parameter \"w_c1l1_\": scale \"1\" and offset \"1\": its model value is value times scale plus "
       "offset, but a filled field holds the value's text as written, so the scale must be 1 and the offset 0"},
  };
  TestDir dir;
  for (const Case& c : cases) EXPECT_EQ(fill(c), c.result) << c.name;
}

// The output is replaced whole, or, when filling fails, left as it was.
TEST(Fill, OutputReplacedOnlyWhenFilled) {
  TestDir dir;
  writeFile("a.par", kPar);
  writeFile("out.wel", "old\n");
  writeFile("t.tpl", "ptf ~\n~w_c9l1_~\n");
  EXPECT_NE(failureOf([] { fillTemplate("t.tpl", "out.wel", {"a.par"}); }), "no failure");
  EXPECT_EQ(readFile("out.wel"), "old\n");
  writeFile("t.tpl", "ptf ~\n~w_c1l1_~\n");
  EXPECT_EQ(failureOf([] { fillTemplate("t.tpl", "out.wel", {"a.par"}); }), "no failure");
  EXPECT_EQ(readFile("out.wel"), "  -1010.6\n");
}

}  // namespace
