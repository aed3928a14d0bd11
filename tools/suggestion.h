// The nearest known word to a mistyped one, for usage errors that say what
// the author probably meant: "ztx: --olld: unknown option; did you mean --old?".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ztx {

// How many letters to insert, delete or change to turn one word into the other.
size_t EditDistance(const std::string& a, const std::string& b);

// "; did you mean --old?" for the known word nearest to `typed`, when it is a
// slip of a letter or two away, or `typed` (four letters or more) is its
// start; "" otherwise. The first of equally near words wins.
std::string Suggestion(const std::string& typed, const std::vector<std::string>& known);

}  // namespace ztx
