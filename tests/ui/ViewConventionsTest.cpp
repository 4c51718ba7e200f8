// The rules every QML view keeps, checked over the sources as one check
// (QmlPlainTextScan): text elements show plain text only (outside text must
// never be taken as markup), nothing needs shader or layer effects (the
// export renders with the software scene graph), and no list glides an
// invisible highlight (it would redraw the window for seconds). The plain-text scan's own
// cases are in QmlPlainTextTest.cpp.

#include "QmlPlainTextScan.h"

#include <QDirIterator>
#include <QFile>

#include <gtest/gtest.h>

using namespace kolvi::testing;

TEST(ViewConventions, TheCheckFindsMarkupEffectsAndGlidingLists)
{
    struct Case {
        const char *qml;
        QStringList found;
    };
    const Case cases[] = {
        {"Text { text: title; textFormat: Text.PlainText }", {}},
        {"Text {\n  text: title\n}", {QStringLiteral("1: Text without textFormat: Text.PlainText")}},
        {"Text { text: t; textFormat: Text.RichText }",
         {QStringLiteral("1: Text without textFormat: Text.PlainText"), QStringLiteral("1: textFormat Text.RichText")}},
        {"TextEdit { readOnly: true; textFormat: TextEdit.PlainText; Rectangle { } }", {}},
        // A nested object's setting does not count for the element around it.
        {"Label { text: t\n Text { textFormat: Text.PlainText } }",
         {QStringLiteral("1: Label without textFormat: Text.PlainText")}},
        {"Item {\n Rectangle { layer.enabled: true }\n}", {QStringLiteral("2: layer.enabled")}},
        {"Item { layer.effect: Glow { } }", {QStringLiteral("1: layer.effect")}},
        {"ShaderEffect { }", {QStringLiteral("1: ShaderEffect")}},
        {"MultiEffect { }", {QStringLiteral("1: MultiEffect")}},
        {"import Qt5Compat.GraphicalEffects", {QStringLiteral("1: Qt5Compat.GraphicalEffects")}},
        {"Item { property string layerName; TextMetrics { } }", {}},
        {"ListView {\n  model: m\n}", {QStringLiteral("1: ListView whose highlight glides (use PlainListView)")}},
        {"Item {\n GridView { highlightFollowsCurrentItem: true } }",
         {QStringLiteral("2: GridView whose highlight glides (use PlainListView)")}},
        {"ListView { highlightFollowsCurrentItem: false; delegate: Item { } }", {}},
        {"PlainListView { model: m }", {}},
        // A nested list's setting does not count for the one around it.
        {"ListView { model: m\n ListView { highlightFollowsCurrentItem: false } }",
         {QStringLiteral("1: ListView whose highlight glides (use PlainListView)")}},
        // Words in comments and strings are no uses.
        {"// no layer.enabled here\nItem { property string s: \"ShaderEffect\" }", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(viewConventionBreaches(QString::fromUtf8(c.qml)), c.found) << c.qml;
}

TEST(ViewConventions, EveryViewKeepsTheRules)
{
    QDirIterator files(QStringLiteral(KOLVI_UI_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QStringList found = viewConventionBreaches(QString::fromUtf8(file.readAll()));
        for (const QString &f : found)
            ADD_FAILURE() << file.fileName().toStdString() << ":" << f.toStdString();
        ++checked;
    }
    // The shared plain-text components themselves are among the files.
    EXPECT_GT(checked, 0) << "no QML files under " << KOLVI_UI_SOURCE_DIR;
}
