#pragma once

#include <QStringView>

#include <vector>

namespace kolvi {

// User-perceived characters: a letter with its combining marks, an emoji
// sequence joined by U+200D, a flag, "\r\n" (extended grapheme clusters).

// The UTF-16 positions where the characters of `text` start, and its end;
// {0} for an empty text.
std::vector<qsizetype> characterBoundaries(QStringView text);

// True when every UTF-16 unit of `text` is a character of its own in
// composed form, whatever surrounds it ("\r\n" aside): most Latin text,
// general punctuation and spaces. Such text needs no segmentation.
bool isPlainText(QStringView text);

} // namespace kolvi
