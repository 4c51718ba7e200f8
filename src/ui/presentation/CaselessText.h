#pragma once

// Text of the search index read without case, in UTF-8: folding it to lower
// case as fold() does, and finding a folded query in it with or without
// folding the text first.

#include <cstddef>
#include <string>
#include <string_view>

namespace kolvi::searchtext {

// Appends the lower case of valid UTF-8 `text` to `out`, as fold() gives it;
// false, with `out` in an unknown state, for a text that holds a character
// that folds apart (one whose lower case, taken one character at a time,
// differs from QString::toLower()'s, or is plain ASCII though it is not).
bool foldUtf8(std::string_view text, std::string &out);

// Whether valid UTF-8 `stored`, read in lower case, holds `needle` (folded,
// not empty, without a line feed); only for a text without a character
// that folds apart.
bool containsCaseless(std::string_view stored, std::string_view needle);

// Whether the bytes hold `needle` as they are.
bool containsBytes(const char *haystack, std::size_t size, std::string_view needle);

} // namespace kolvi::searchtext
