// The nearest known word to a mistyped option or command: known distances,
// and the slips a suggestion is made for and those it is not.
#include "tools/suggestion.h"

#include <gtest/gtest.h>

namespace ztx {
namespace {

TEST(EditDistanceTest, CountsInsertionsDeletionsAndChanges) {
  const struct {
    const char *a, *b;
    size_t distance;
  } kCases[] = {
      {"", "", 0}, {"", "old", 3}, {"old", "old", 0}, {"olld", "old", 1},   {"od", "old", 1},
      {"oxd", "old", 1}, {"mkae", "make", 2}, {"kitten", "sitting", 3}, {"--new", "--old", 3},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(EditDistance(c.a, c.b), c.distance) << c.a << " / " << c.b;
    EXPECT_EQ(EditDistance(c.b, c.a), c.distance) << "the same both ways: " << c.b << " / " << c.a;
  }
}

TEST(SuggestionTest, NamesTheNearestWordOnlyForASlip) {
  const std::vector<std::string> options = {"--old", "--new", "--output", "--description", "--deflate", "--json"};
  const struct {
    const char* typed;
    const char* said;
  } kCases[] = {
      {"--olld", "; did you mean --old?"},
      {"--descripton", "; did you mean --description?"},
      {"--desc", "; did you mean --description?"},  // the start of one word
      {"--jsno", "; did you mean --json?"},
      {"--frob", ""},                                // nothing near
      {"--", ""},                                    // too short to be a start
      {"--verbose-ish", ""},
  };
  for (const auto& c : kCases) EXPECT_EQ(Suggestion(c.typed, options), c.said) << c.typed;
  EXPECT_EQ(Suggestion("mkae", {"make", "verify", "apply", "check", "info", "pack", "help"}), "; did you mean make?");
  EXPECT_EQ(Suggestion("anything", {}), "");
}

}  // namespace
}  // namespace ztx
