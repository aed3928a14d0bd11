// The long matches a large file is matched with first, the excerpts of what
// they leave over, and the choice among old matches as long as each other.
#include "maker/encoder/block_matches.h"

#include <gtest/gtest.h>

#include <random>

#include "maker/encoder/match_finder.h"

namespace ztx {
namespace {

std::string RandomBytes(std::mt19937& rng, size_t n) {
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Every match is equal bytes, in order and apart in the new file.
void ExpectSound(const std::string& from, const std::string& to, const std::vector<LongMatch>& matches) {
  std::int64_t covered = 0;
  for (const LongMatch& m : matches) {
    EXPECT_GE(m.q, covered);
    EXPECT_GE(m.length, kMatchBlockBytes);
    ASSERT_LE(m.end(), static_cast<std::int64_t>(to.size()));
    ASSERT_LE(m.address + m.length, static_cast<std::int64_t>(from.size()));
    EXPECT_EQ(to.compare(m.q, m.length, from, m.address, m.length), 0) << "at " << m.q;
    covered = m.end();
  }
}

TEST(BlockMatchesTest, FindsEachStretchWhole) {
  std::mt19937 rng(5);
  const std::string a = RandomBytes(rng, 10000), b = RandomBytes(rng, 1000), c = RandomBytes(rng, 7000);
  const std::string edit = RandomBytes(rng, 30);
  // b removed, c moved to the front, 30 bytes of a replaced, a repeated.
  std::string edited = a;
  edited.replace(4000, 30, edit);
  const std::string from = a + b + c, to = c + edited + a;
  const std::vector<LongMatch> matches = FindLongMatches(from, to);
  ExpectSound(from, to, matches);
  const std::int64_t A = 10000, C = 7000;
  const std::vector<std::pair<std::int64_t, std::int64_t>> expected = {
      {0, A + 1000}, {C, 0}, {C + 4030, 4030}, {C + A, 0}};
  ASSERT_EQ(matches.size(), expected.size());
  for (size_t i = 0; i < matches.size(); ++i) {
    EXPECT_EQ(matches[i].q, expected[i].first) << i;
    EXPECT_EQ(matches[i].address, expected[i].second) << i;
  }
  EXPECT_EQ(matches[0].length, C);
  EXPECT_EQ(matches[1].length, 4000);
  EXPECT_EQ(matches[3].length, A);
}

TEST(BlockMatchesTest, RepeatsAndShortFiles) {
  std::mt19937 rng(6);
  const std::string zeros(100000, '\0'), block = RandomBytes(rng, 64);
  std::string repeated;
  for (int i = 0; i < 300; ++i) repeated += block;
  const std::string cases[][2] = {
      {zeros, zeros.substr(5) + "x" + zeros},
      {repeated, "ab" + repeated.substr(3, 5000) + repeated},
      {RandomBytes(rng, 63), RandomBytes(rng, 5000)},
      {RandomBytes(rng, 5000), ""},
      {"", RandomBytes(rng, 100)},
  };
  for (const auto& [from, to] : cases) ExpectSound(from, to, FindLongMatches(from, to));
  EXPECT_EQ(FindLongMatches(zeros, zeros).size(), 1u) << "one match for identical files";
}

TEST(ExcerptTest, MapsBothWays) {
  const std::string file = "0123456789abcdef";
  const Excerpt whole(file);
  EXPECT_EQ(whole.bytes(), file);
  EXPECT_EQ(whole.ToFile(7), 7);
  EXPECT_EQ(whole.FromFile(7), 7);
  const Excerpt parts(file, {{2, 5}, {9, 12}});
  EXPECT_EQ(parts.bytes(), "2349ab");
  EXPECT_EQ(parts.ToFile(0), 2);
  EXPECT_EQ(parts.ToFile(3), 9);
  EXPECT_EQ(parts.ToFile(5), 11);
  for (const auto& [position, at] : std::vector<std::pair<std::int64_t, std::int64_t>>{
           {0, -1}, {2, 0}, {4, 2}, {5, -1}, {8, -1}, {9, 3}, {11, 5}, {12, -1}, {15, -1}}) {
    EXPECT_EQ(parts.FromFile(position), at) << position;
  }
  const Excerpt none(file, {});
  EXPECT_EQ(none.bytes(), "");
  EXPECT_EQ(none.FromFile(0), -1);
}

// Of the old matches as long as the longest, the one nearest the address
// asked for, from both sides of the suffix array.
TEST(NearestMatchTest, TakesTheNearestOfEqualMatches) {
  std::mt19937 rng(11);
  const std::string word = RandomBytes(rng, 24);
  std::string from = RandomBytes(rng, 30000);
  for (const size_t at : {1000, 9000, 17000, 25000}) from.replace(at, word.size(), word);
  const std::string to = RandomBytes(rng, 100) + word + RandomBytes(rng, 100);
  const Space s{from, to};
  const MatchIndexes indexes = IndexForMatching(from, to, 1);
  const Matcher matcher(s, indexes);
  Index rank = -1;
  const Match longest = matcher.LongestOld(100, &rank);
  ASSERT_EQ(longest.length, 24);
  ASSERT_GE(rank, 0);
  for (const Index near : {0, 8000, 9500, 16000, 30000}) {
    const Match m = matcher.NearestAsLong(100, longest, rank, near);
    const Index expected = near < 5000 ? 1000 : near < 13000 ? 9000 : near < 21000 ? 17000 : 25000;
    EXPECT_EQ(m.address, expected) << near;
    EXPECT_EQ(m.length, 24);
  }
  // Without a rank (a match found otherwise), the match stays as it is.
  EXPECT_EQ(matcher.NearestAsLong(100, longest, -1, 0).address, longest.address);
}

}  // namespace
}  // namespace ztx
