/*
 * Suggests the known word nearest a mistyped one: EditDistance keeps a single row of the edit
 * table, and Suggestion keeps the first word strictly nearer than those before it, within two
 * edits.
 */
#include "tools/suggestion.h"

#include <algorithm>

namespace ztx {

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t changed = diagonal + (a[i - 1] != b[j - 1]);
      diagonal = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, changed});
    }
  }
  return row[b.size()];
}

std::string Suggestion(const std::string& typed, const std::vector<std::string>& known) {
  constexpr size_t kFarthest = 2;
  std::string best;
  size_t best_distance = kFarthest + 1;
  for (const std::string& word : known) {
    // A typed start of four letters or more counts as 1, so an exact match, at 0, still wins.
    const size_t d = typed.size() > 3 && word.rfind(typed, 0) == 0 ? 1 : EditDistance(typed, word);
    if (d < best_distance) best = word, best_distance = d;
  }
  return best.empty() ? "" : "; did you mean " + best + "?";
}

}  // namespace ztx
