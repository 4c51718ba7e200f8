#pragma once

#include <QString>

#include <optional>

namespace kolvi {

// How an enumeration is written in JSON: specialise with
//   static QString text(E value);
//   static std::optional<E> fromText(const QString &text); // exact match only
//   static QString allowed(); // the accepted texts, for error messages
template <class E>
struct JsonEnum;

} // namespace kolvi
