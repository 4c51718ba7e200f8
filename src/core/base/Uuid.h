#pragma once

#include <QString>
#include <QUuid>

#include <optional>
#include <string_view>

namespace kolvi {

// The one text form of a UUID everywhere the application writes one (JSON,
// folder names, file names): 8-4-4-4-12 upper-case hexadecimal digits.
QString uuidText(const QUuid &id);

// Reads exactly the 8-4-4-4-12 form, in either case; no braces, no spaces.
std::optional<QUuid> parseUuid(std::string_view text);
std::optional<QUuid> parseUuid(const QString &text);

// True when `text` is a UUID written exactly as uuidText() writes it.
bool isCanonicalUuidText(const QString &text);

QUuid newUuid();

} // namespace kolvi
