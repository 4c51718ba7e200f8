#pragma once

#include <QString>

#include <optional>

namespace kolvi {

// Unicode text equality: canonically equivalent texts are equal ("é" written
// as one character or as "e" plus a combining accent). Stored texts are never
// normalised; only comparisons are.
bool textEquals(const QString &a, const QString &b);
bool textEquals(const std::optional<QString> &a, const std::optional<QString> &b);

// A form of the text for hashing and lookup: two texts give the same key
// exactly when textEquals() holds for them.
QString textEqualityKey(const QString &text);

} // namespace kolvi
