/*
 * Regular expressions look for QML elements and settings in a copy of the source that has equal
 * length but only code left in it, so an offset in the copy gives the line in the original. Each
 * check first gets this copy from codeOnly(). Rules about a missing setting go on to
 * elementsWithout(), which cuts out an element's body with ownMembers() and tests it; rules about
 * an unwanted word search the whole copy. An empty list means that nothing was found.
 */
#include "QmlPlainTextScan.h"

#include <QRegularExpression>

namespace kolvi::testing {
namespace {

// The source with comments and the insides of string literals blanked out
// (line breaks kept, so positions and line numbers stay).
QString codeOnly(const QString &qml)
{
    QString code = qml;
    enum class In { Code, LineComment, BlockComment, String };
    In in = In::Code;
    QChar quote;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        const QChar next = i + 1 < code.size() ? code.at(i + 1) : QChar();
        switch (in) {
        case In::Code:
            // Only the first slash is blanked here; the second is still ahead, and the LineComment
            // case blanks it on the next pass.
            if (c == u'/' && next == u'/') {
                in = In::LineComment;
                code[i] = u' ';
            } else if (c == u'/' && next == u'*') {
                in = In::BlockComment;
                code[i] = u' ';
            } else if (c == u'"' || c == u'\'' || c == u'`') {
                in = In::String;
                quote = c;
            }
            break;
        case In::LineComment:
            if (c == u'\n')
                in = In::Code;
            else
                code[i] = u' ';
            break;
        case In::BlockComment:
            if (c == u'*' && next == u'/') {
                code[i] = code[i + 1] = u' ';
                ++i;
                in = In::Code;
            } else if (c != u'\n') {
                code[i] = u' ';
            }
            break;
        case In::String:
            // An escaped character is stepped over together with its backslash, so it cannot end
            // the string: in "a\"b" the middle quote is blanked and the last one closes.
            if (c == u'\\' && i + 1 < code.size()) {
                code[i] = u' ';
                if (next != u'\n')
                    code[i + 1] = u' ';
                ++i;
            } else if (c == quote) {
                in = In::Code;
            } else if (c != u'\n') {
                code[i] = u' ';
            }
            break;
        }
    }
    return code;
}

// The text between the brace at `open` and its partner, with the insides
// of nested braces blanked out: only the element's own members stay.
QString ownMembers(const QString &code, qsizetype open)
{
    QString members;
    int depth = 0;
    for (qsizetype i = open; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (c == u'{' || c == u'[' || c == u'(')
            ++depth;
        else if (c == u'}' || c == u']' || c == u')')
            --depth;
        if (depth == 0)
            break;
        // In "{ a: 1; B { c: 2 } d: 3 }" the depth is 1 from the outer brace and 2 inside B, so
        // "c: 2" turns into spaces while a and d stay. B's closing brace is already back at depth
        // 1 and is kept.
        members.append(depth == 1 ? c : u' ');
    }
    return members;
}

int lineAt(const QString &code, qsizetype position)
{
    return static_cast<int>(QStringView(code).left(position).count(u'\n')) + 1;
}

// "<line>: <element> <what>" for each `element` (its type captured first,
// the match ending at its opening brace) whose own members do not match
// `setting`.
QStringList elementsWithout(const QString &code, const QRegularExpression &element,
                            const QRegularExpression &setting, const QString &what)
{
    QStringList found;
    for (auto it = element.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        // The pattern ends in the brace, so the last matched character is where ownMembers() has
        // to start. The search resumes right after it, so elements nested in this one get their
        // own test.
        if (!setting.match(ownMembers(code, match.capturedEnd() - 1)).hasMatch())
            found.append(QStringLiteral("%1: %2 %3").arg(lineAt(code, match.capturedStart())).arg(match.captured(1), what));
    }
    return found;
}

} // namespace

QStringList markupRisks(const QString &qml)
{
    // The look-behind keeps the tail of a longer name from matching, so "PlainText {" is not taken
    // for Text. A qualifier stays outside the capture: "T.Label {" is reported as Label.
    static const QRegularExpression element(
        QStringLiteral(R"((?<![\w.])(?:\w+\.)?(Text|Label|TextEdit|TextArea)\s*\{)"));
    static const QRegularExpression plain(
        QStringLiteral(R"((?:^|[\s;])textFormat\s*:\s*(?:Text|TextEdit|Label|TextArea)\.PlainText\b)"));
    static const QRegularExpression anyFormat(QStringLiteral(R"(\btextFormat\s*:\s*([\w.]+))"));

    const QString code = codeOnly(qml);
    QStringList risks = elementsWithout(code, element, plain, QStringLiteral("without textFormat: Text.PlainText"));
    // This pass is not tied to an element type, so it also catches a shared component whose format
    // is overridden. A Text set to Text.RichText is therefore listed twice, once by each pass. In
    // "rich ? Text.RichText : Text.PlainText" only "rich" is captured, which is reported.
    for (auto it = anyFormat.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        if (!match.captured(1).endsWith(QStringLiteral(".PlainText")))
            risks.append(QStringLiteral("%1: textFormat %2").arg(lineAt(code, match.capturedStart())).arg(match.captured(1)));
    }
    return risks;
}

QStringList effectUses(const QString &qml)
{
    // The value plays no part, so "layer.enabled: false" counts too, and "layer.effect:
    // MultiEffect {" gives two findings.
    static const QRegularExpression effects(
        QStringLiteral(R"(\b(ShaderEffect\w*|MultiEffect|layer\.(?:enabled|effect)|Qt5Compat\.GraphicalEffects)\b)"));
    const QString code = codeOnly(qml);
    QStringList uses;
    for (auto it = effects.globalMatch(code); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        uses.append(QStringLiteral("%1: %2").arg(lineAt(code, match.capturedStart())).arg(match.captured(1)));
    }
    return uses;
}

QStringList gliding(const QString &qml)
{
    static const QRegularExpression element(QStringLiteral(R"((?<![\w.])(?:\w+\.)?(ListView|GridView)\s*\{)"));
    // Only the literal false passes; a binding that could evaluate to false is still reported.
    static const QRegularExpression still(
        QStringLiteral(R"((?:^|[\s;])highlightFollowsCurrentItem\s*:\s*false\b)"));
    return elementsWithout(codeOnly(qml), element, still, QStringLiteral("whose highlight glides (use PlainListView)"));
}

QStringList viewConventionBreaches(const QString &qml)
{
    // The findings are grouped by rule, so line numbers can start low again with each group.
    return markupRisks(qml) + effectUses(qml) + gliding(qml);
}

} // namespace kolvi::testing
