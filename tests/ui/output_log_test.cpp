/*
 * Tests OutputLog, which receives text one char at a time through PutChar, gathers it into words,
 * and turns it into list items on a LogView. It wraps lines at 78 bytes and ends a line at each
 * carriage return. RecordingView keeps its items the way a list box would, so each test feeds text
 * and compares the items. Put ends each piece with FlushWord so that its last word reaches the
 * view. The last test checks that a FinalLineView writes the same lines the list shows, each once
 * it is final.
 */
#include "ui/output_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/messages.h"

namespace ztx {
namespace {

// A list that applies the view operations the way a list box does.
class RecordingView : public LogView {
 public:
  void AddItem(const std::string& text) override { items.push_back(text); }
  void DeleteItem(int index) override {
    // The index is asserted in range so that a deletion outside the list fails the test instead of
    // erasing out of bounds.
    ASSERT_GE(index, 0);
    ASSERT_LT(index, static_cast<int>(items.size()));
    items.erase(items.begin() + index);
  }
  void SetTopIndex(int index) override { top = index; }
  void ResetContent() override { items.clear(); }
  std::vector<std::string> items;
  // Starts at -1 so that a test can tell whether SetTopIndex was ever called.
  int top = -1;
};

class OutputLogTest : public ::testing::Test {
 protected:
  void Put(const std::string& text) {
    for (char c : text) log_.PutChar(c);
    log_.FlushWord();
  }
  using Items = std::vector<std::string>;
  RecordingView view_;
  int pumps_ = 0;
  // log_ is declared after view_ and pumps_ because members are initialised in declaration order
  // and log_ uses both; the callback only counts its calls.
  OutputLog log_{view_, [this] { ++pumps_; }};
};

TEST_F(OutputLogTest, LineEndsAndEmptyLines) {
  Put("one two\r\r");
  EXPECT_EQ(view_.items, (Items{"one two", ""}));
  // Three carriage returns come before three, leaving two empty items between "one two" and
  // "three". The top index follows the last item, index 3.
  Put("\rthree");
  EXPECT_EQ(view_.items, (Items{"one two", "", "", "three"}));
  EXPECT_EQ(view_.top, 3);
  EXPECT_GT(pumps_, 0);
}

TEST_F(OutputLogTest, CheckingMessageGivesALineAndAnEmptyItem) {
  Put(MessageText(msg::kChecking, {}));
  ASSERT_EQ(view_.items.size(), 2u);
  EXPECT_EQ(view_.items[1], "");
}

TEST_F(OutputLogTest, FileLineAndDoneShareOneLine) {
  const MessageNames names{"", "a.dll", ""};
  Put(MessageText(msg::kWorkingOnFile, names));
  Put(MessageText(msg::kDone, names));
  ASSERT_EQ(view_.items.size(), 1u);
  const std::string line = view_.items[0];
  // The done text joins the working line instead of starting a new item. So the working text
  // itself ends in " : ", followed directly by the four appended bytes.
  EXPECT_EQ(line, MessageText(msg::kWorkingOnFile, names) + "\xA7\xB9\xB2\xA6");
  EXPECT_EQ(line.substr(line.size() - 7, 3), " : ");
}

TEST_F(OutputLogTest, WrapsAt78Bytes) {
  const std::string w78(78, 'a'), w68(68, 'b'), w69(69, 'c'), w9(9, 'd');
  // The 78-byte word fills the line exactly; its blank stays at that line's end and x starts the
  // next item.
  Put(w78 + " x");
  EXPECT_EQ(view_.items, (Items{w78 + " ", "x"}));

  log_.Clear();
  Put(w9 + " " + w68);  // 10 bytes on the line, 68 more fit
  EXPECT_EQ(view_.items, (Items{w9 + " " + w68}));

  log_.Clear();
  // Here 10 + 69 = 79 bytes is one too many, so the word wraps and the blank stays on the first
  // line.
  Put(w9 + " " + w69);  // 69 do not
  EXPECT_EQ(view_.items, (Items{w9 + " ", w69}));
}

TEST_F(OutputLogTest, LongWordStandsAloneWithoutEmptyItemBefore) {
  const std::string w90(90, 'w');
  // A word longer than a line, when it starts a line, overflows that line rather than leaving an
  // empty item before it.
  Put(w90 + " next");
  EXPECT_EQ(view_.items, (Items{w90 + " ", "next"}));
}

TEST_F(OutputLogTest, BlanksAndLineFeedsStayInTheLine) {
  // Only a carriage return ends a line; runs of blanks and line feeds are kept inside the item
  // text.
  Put("a   b\nc");
  EXPECT_EQ(view_.items, (Items{"a   b\nc"}));
}

TEST_F(OutputLogTest, Big5WidthIsCountedInBytes) {
  // 39 double-byte characters are 78 bytes: a full line.
  std::string chars;
  for (int i = 0; i < 39; ++i) chars += "\xA7\xB9";
  // Width is counted in bytes, so the 39 double-byte characters use up all 78 and the one after
  // the blank wraps.
  Put(chars + " \xA7\xB9");
  EXPECT_EQ(view_.items, (Items{chars + " ", "\xA7\xB9"}));
}

TEST_F(OutputLogTest, ClearStartsAFreshLineAtItemZero) {
  Put(std::string(70, 'a'));
  log_.Clear();
  EXPECT_TRUE(view_.items.empty());
  // After Clear the 20 bytes start item 0 on their own; they do not continue the cleared 70-byte
  // line, which would have made them wrap.
  Put(std::string(20, 'b'));
  EXPECT_EQ(view_.items, (Items{std::string(20, 'b')}));
  EXPECT_EQ(view_.top, 0);
}

TEST_F(OutputLogTest, ALineWithoutEndIsContinuedByTheNextText) {
  Put("first");
  // Text without a carriage return leaves its line open. FlushWord pushes out the word but does
  // not end the line, so the next Put continues it.
  Put(" second");
  EXPECT_EQ(view_.items, (Items{"first second"}));
  Put("\rthird");
  EXPECT_EQ(view_.items, (Items{"first second", "third"}));
}

// A log written line by line (a log file, the console) holds the lines the
// list shows, each once it is final, and the lines of every run when the log
// is cleared between runs.
TEST(FinalLineViewTest, WritesTheLinesTheListShows) {
  struct Lines : FinalLineView {
    // Records each line the log hands over as final, in order.
    void WriteLine(const std::string& line) override { written.push_back(line); }
    std::vector<std::string> written;
  } lines;
  struct Both : LogView {
    Both(LogView& a, LogView& b) : a(a), b(b) {}
    // The comma operator forwards each call to `a` and then to `b`, so `lines` sees exactly the
    // operations `list` sees.
    void AddItem(const std::string& t) override { a.AddItem(t), b.AddItem(t); }
    void DeleteItem(int i) override { a.DeleteItem(i), b.DeleteItem(i); }
    void SetTopIndex(int i) override { a.SetTopIndex(i), b.SetTopIndex(i); }
    void ResetContent() override { a.ResetContent(), b.ResetContent(); }
    LogView &a, &b;
  };
  RecordingView list;
  Both both(list, lines);
  OutputLog log(both, [] {});
  auto put = [&log](const std::string& text) {
    for (char c : text) log.PutChar(c);
    log.FlushWord();
  };
  put(MessageText(msg::kChecking, {}));
  put("a word that grows the line " + std::string(70, 'x') + " and wraps\rlast line, not ended");
  // The list is copied before Clear empties it. The first run's unended last line must still reach
  // `written`, since it is part of first_run.
  const std::vector<std::string> first_run = list.items;
  log.Clear();
  put("the second run\r");
  // Finish hands over the line the second run left open, so `written` holds both runs in full.
  lines.Finish();
  std::vector<std::string> expected = first_run;
  expected.insert(expected.end(), list.items.begin(), list.items.end());
  EXPECT_EQ(lines.written, expected);
}

}  // namespace
}  // namespace ztx
