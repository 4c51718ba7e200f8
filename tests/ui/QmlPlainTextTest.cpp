// Outside text (titles, names, transcripts, imported notes, errors) must
// never render as markup: QML shows text through the shared plain-text
// components or sets textFormat: Text.PlainText itself. These are the scan's
// cases; ViewConventionsTest.cpp runs the one check over every view.

#include "QmlPlainTextScan.h"

#include <gtest/gtest.h>

using namespace kolvi::testing;

namespace {

// `name` becomes the last part of the test's name, so it has to be unique in the list and hold
// only letters, digits or underscores. `risks` is the complete expected answer in the order
// markupRisks() gives it; {} means no finding.
struct ScanCase {
    const char *name;
    const char *qml;
    QStringList risks;
};

class QmlMarkupRisks : public ::testing::TestWithParam<ScanCase> {};

// Whole lists are compared, so an extra finding, a wrong line number or another order fails just
// as a missing finding does.
TEST_P(QmlMarkupRisks, FlagsTextLeftOnAutomaticFormat)
{
    EXPECT_EQ(markupRisks(QString::fromUtf8(GetParam().qml)), GetParam().risks);
}

INSTANTIATE_TEST_SUITE_P(
    Snippets, QmlMarkupRisks,
    ::testing::Values(
        ScanCase{"automaticText", "Item {\n  Text { text: meeting.title }\n}",
                 {QStringLiteral("2: Text without textFormat: Text.PlainText")}},
        ScanCase{"plainText", "Text { text: meeting.title; textFormat: Text.PlainText }", {}},
        ScanCase{"plainOnItsOwnLine", "Label {\n    textFormat: Label.PlainText\n    text: name\n}", {}},
        ScanCase{"qualifiedLabel", "T.Label {\n text: error\n}",
                 {QStringLiteral("1: Label without textFormat: Text.PlainText")}},
        ScanCase{"editorsToo", "TextArea { text: turn }\nTextEdit { readOnly: true }",
                 {QStringLiteral("1: TextArea without textFormat: Text.PlainText"),
                  QStringLiteral("2: TextEdit without textFormat: Text.PlainText")}},
        ScanCase{"richText", "Text { textFormat: Text.RichText; text: notes }",
                 {QStringLiteral("1: Text without textFormat: Text.PlainText"),
                  QStringLiteral("1: textFormat Text.RichText")}},
        ScanCase{"sharedComponentOverridden", "PlainLabel { textFormat: Text.AutoText }",
                 {QStringLiteral("1: textFormat Text.AutoText")}},
        // Only the element's own members count, not a child's.
        ScanCase{"childSetsItNotTheText",
                 "Text {\n  text: title\n  Item { property int textFormat: Text.PlainText }\n}",
                 {QStringLiteral("1: Text without textFormat: Text.PlainText")}},
        ScanCase{"contentItem", "Button { contentItem: Text { text: name } }",
                 {QStringLiteral("1: Text without textFormat: Text.PlainText")}},
        ScanCase{"sharedComponents", "PlainLabel { text: a }\nSelectableText { text: b }\nPlainText { text: c }", {}},
        ScanCase{"commentsAndStrings",
                 "// Text { }\n/* Label {\n} */\nItem { property string s: \"Text { \\\" Label {\" }", {}},
        ScanCase{"enumValueIsNoElement", "PlainText { horizontalAlignment: Text.AlignHCenter }", {}}),
    [](const auto &test) { return std::string(test.param.name); });

} // namespace
