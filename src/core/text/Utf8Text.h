#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <optional>
#include <string_view>

namespace kolvi {

// UTF-8 text to QString exactly as stored: unlike QString::fromUtf8(), a
// byte-order mark at the start is kept as the character U+FEFF.
QString textFromUtf8(std::string_view utf8);

// The UTF-8 bytes of a text when they read back to exactly the same text;
// nothing when the text holds a UTF-16 unit that is half of no pair (which
// UTF-8 cannot carry).
std::optional<QByteArray> exactUtf8(QStringView text);

} // namespace kolvi
