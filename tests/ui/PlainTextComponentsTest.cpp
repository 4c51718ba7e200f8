// The shared plain-text components show markup as the characters it is
// made of, and keep the text exactly as given.

#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QtQml/qqmlextensionplugin.h>

#include <gtest/gtest.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(Kolvi_TextPlugin)

namespace {

class PlainTextComponents : public ::testing::TestWithParam<const char *> {};

TEST_P(PlainTextComponents, ShowMarkupAsText)
{
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    const QString type = QString::fromLatin1(GetParam());
    QQmlComponent component(&engine);
    component.setData(QStringLiteral("import QtQuick\nimport Kolvi.Text\nColumn {\n"
                                      "  %1 { objectName: \"markup\"; text: \"<b>Q3</b> &amp; <img src='http://127.0.0.1:9/x.png'>\" }\n"
                                      "  %1 { objectName: \"words\"; text: \"Q3 &\" }\n}")
                          .arg(type)
                          .toUtf8(),
                      QUrl::fromLocalFile(QDir::tempPath() + QStringLiteral("/PlainTextComponentsTest.qml")));
    ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
    std::unique_ptr<QObject> root(component.create());
    ASSERT_TRUE(root) << component.errorString().toStdString();
    auto *markup = root->findChild<QQuickItem *>(QStringLiteral("markup"));
    auto *words = root->findChild<QQuickItem *>(QStringLiteral("words"));
    ASSERT_TRUE(markup && words);
    EXPECT_EQ(markup->property("textFormat").toInt(), 0); // PlainText in Text and TextEdit alike
    EXPECT_EQ(markup->property("text").toString(),
              QStringLiteral("<b>Q3</b> &amp; <img src='http://127.0.0.1:9/x.png'>"));
    // Shown as characters, the tags and the entity take room of their own;
    // interpreted, the line would be about as wide as "Q3 &" and an image.
    EXPECT_GT(markup->implicitWidth(), 5 * words->implicitWidth());
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlainTextComponents,
                         ::testing::Values("PlainText", "PlainLabel", "SelectableText", "PlainTextArea"));

} // namespace
