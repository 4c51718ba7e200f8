#pragma once

#include <QString>
#include <QStringList>

namespace kolvi::testing {

// Finds the places in QML source where outside text could render as markup:
// every Text, Label, TextEdit or TextArea element (also written with a module
// qualifier, "T.Label") that does not set its own textFormat to PlainText,
// and every textFormat set to anything else. The shared plain-text
// components are the way to show data without repeating the setting. Each
// finding reads "<line>: <what>". Comments and string contents are ignored.
QStringList markupRisks(const QString &qml);

} // namespace kolvi::testing
