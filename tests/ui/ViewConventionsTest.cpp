// The rules every QML view keeps, checked over the sources: text elements show
// plain text only (outside text must never be taken as markup), and nothing
// needs shader or layer effects (the export renders with the software scene
// graph).

#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace {

// What breaks the rules in one QML text: "<line>: <what>" for each finding.
QStringList violations(const QString &qml)
{
    QStringList found;
    auto lineOf = [&qml](qsizetype at) { return qml.left(at).count(u'\n') + 1; };

    static const QRegularExpression effects(
        QStringLiteral(R"(\b(ShaderEffect\w*|MultiEffect|layer\.(enabled|effect)|Qt5Compat\.GraphicalEffects)\b)"));
    for (auto m = effects.globalMatch(qml); m.hasNext();) {
        const auto match = m.next();
        found.append(QStringLiteral("%1: %2").arg(lineOf(match.capturedStart())).arg(match.captured(1)));
    }

    // A text element's own properties come before its first nested object.
    static const QRegularExpression texts(QStringLiteral(R"(\b(Text|TextEdit|TextArea|Label)\s*\{)"));
    static const QRegularExpression plain(
        QStringLiteral(R"(\btextFormat\s*:\s*(Text|TextEdit|TextArea|Label)\.PlainText\b)"));
    for (auto m = texts.globalMatch(qml); m.hasNext();) {
        const auto match = m.next();
        const qsizetype open = match.capturedEnd() - 1;
        qsizetype end = open + 1;
        int depth = 1;
        while (end < qml.size() && depth > 0 && !(depth == 1 && qml[end] == u'{')) {
            if (qml[end] == u'{')
                ++depth;
            else if (qml[end] == u'}')
                --depth;
            ++end;
        }
        if (!plain.match(qml.mid(open, end - open)).hasMatch())
            found.append(QStringLiteral("%1: %2 without plain text").arg(lineOf(match.capturedStart())).arg(match.captured(1)));
    }
    return found;
}

} // namespace

TEST(ViewConventions, TheCheckFindsMarkupAndEffects)
{
    struct Case {
        const char *qml;
        QStringList found;
    };
    const Case cases[] = {
        {"Text { text: title; textFormat: Text.PlainText }", {}},
        {"Text {\n  text: title\n}", {QStringLiteral("1: Text without plain text")}},
        {"Text { text: t; textFormat: Text.RichText }", {QStringLiteral("1: Text without plain text")}},
        {"TextEdit { readOnly: true; textFormat: TextEdit.PlainText; Rectangle { } }", {}},
        // A nested object's setting does not count for the element around it.
        {"Label { text: t\n Text { textFormat: Text.PlainText } }", {QStringLiteral("1: Label without plain text")}},
        {"Item {\n Rectangle { layer.enabled: true }\n}", {QStringLiteral("2: layer.enabled")}},
        {"ShaderEffect { }", {QStringLiteral("1: ShaderEffect")}},
        {"import Qt5Compat.GraphicalEffects", {QStringLiteral("1: Qt5Compat.GraphicalEffects")}},
        {"Item { property string layerName; TextMetrics { } }", {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(violations(QString::fromUtf8(c.qml)), c.found) << c.qml;
}

TEST(ViewConventions, EveryViewKeepsTheRules)
{
    QDirIterator files(QStringLiteral(KOLVI_UI_SOURCE_DIR), {QStringLiteral("*.qml")}, QDir::Files,
                       QDirIterator::Subdirectories);
    int checked = 0;
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
        const QStringList found = violations(QString::fromUtf8(file.readAll()));
        for (const QString &f : found)
            ADD_FAILURE() << file.fileName().toStdString() << ":" << f.toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0) << "no QML files under " << KOLVI_UI_SOURCE_DIR;
}
