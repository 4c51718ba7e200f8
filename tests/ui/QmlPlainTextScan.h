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

// Every use of a shader or layer effect (ShaderEffect, MultiEffect,
// layer.enabled, layer.effect, Qt5Compat.GraphicalEffects), which the
// software scene graph of the export cannot draw: "<line>: <what>" each.
// Comments and string contents are ignored.
QStringList effectUses(const QString &qml);

// The rules every QML view keeps, as one check: markupRisks() and then
// effectUses().
QStringList viewConventionBreaches(const QString &qml);

} // namespace kolvi::testing
