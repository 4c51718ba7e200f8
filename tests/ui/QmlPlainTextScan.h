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

// Every ListView or GridView that lets its highlight glide after the
// current item (it does unless it sets highlightFollowsCurrentItem: false,
// as PlainListView does): an invisible animation that redraws the window
// for seconds. "<line>: <what>" each; comments and strings are ignored.
QStringList gliding(const QString &qml);

// The rules every QML view keeps, as one check: markupRisks(), effectUses()
// and gliding().
QStringList viewConventionBreaches(const QString &qml);

} // namespace kolvi::testing
