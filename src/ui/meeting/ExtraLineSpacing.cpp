/*
 * Applies a line distance to every block of a text document and applies it again whenever the
 * contents change. Setting the document or the spacing also leads to apply(), which does all the
 * formatting, so the two can be set in either order.
 */
#include "meeting/ExtraLineSpacing.h"

#include <QQuickTextDocument>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextDocument>

namespace kolvi {

ExtraLineSpacing::ExtraLineSpacing(QObject *parent)
    : QObject(parent)
{
}

QQuickTextDocument *ExtraLineSpacing::document() const
{
    return m_document;
}

void ExtraLineSpacing::setDocument(QQuickTextDocument *document)
{
    if (document == m_document)
        return;
    // Without this the previous document, if it still exists, would keep triggering apply() on the
    // new one.
    if (m_text)
        disconnect(m_text, nullptr, this, nullptr);
    m_document = document;
    m_text = document ? document->textDocument() : nullptr;
    if (m_text)
        connect(m_text, &QTextDocument::contentsChanged, this, &ExtraLineSpacing::apply);
    Q_EMIT documentChanged();
    apply();
}

void ExtraLineSpacing::setSpacing(double spacing)
{
    if (spacing == m_spacing)
        return;
    m_spacing = spacing;
    Q_EMIT spacingChanged();
    apply();
}

void ExtraLineSpacing::apply()
{
    // Changing a block's format announces a change of the contents too.
    if (!m_text || m_applying)
        return;
    m_applying = true;
    for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next()) {
        const QTextBlockFormat current = block.blockFormat();
        // Blocks that already have this distance are skipped, so a pass after a small edit touches
        // only what differs.
        if (current.lineHeightType() == QTextBlockFormat::LineDistanceHeight && current.lineHeight() == m_spacing)
            continue;
        // The format holds nothing but the line height, so merging it leaves the block's other
        // properties as they are.
        QTextBlockFormat format;
        format.setLineHeight(m_spacing, QTextBlockFormat::LineDistanceHeight);
        QTextCursor cursor(block);
        cursor.mergeBlockFormat(format);
    }
    m_applying = false;
}

} // namespace kolvi
