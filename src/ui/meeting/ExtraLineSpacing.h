#pragma once

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QQuickTextDocument;
class QTextDocument;

namespace kolvi {

// Adds `spacing` logical pixels between the lines of a TextEdit's document
// (TextEdit has no line height of its own): every block of the document gets
// the extra leading, again after each change of its text.
//
//     SelectableText { id: words; ExtraLineSpacing { document: words.textDocument; spacing: 5 } }
class ExtraLineSpacing : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_MOC_INCLUDE(<QQuickTextDocument>)
    Q_PROPERTY(QQuickTextDocument *document READ document WRITE setDocument NOTIFY documentChanged)
    Q_PROPERTY(double spacing READ spacing WRITE setSpacing NOTIFY spacingChanged)

public:
    explicit ExtraLineSpacing(QObject *parent = nullptr);

    QQuickTextDocument *document() const;
    void setDocument(QQuickTextDocument *document);
    double spacing() const { return m_spacing; }
    void setSpacing(double spacing);

Q_SIGNALS:
    void documentChanged();
    void spacingChanged();

private:
    void apply();

    QPointer<QQuickTextDocument> m_document;
    QPointer<QTextDocument> m_text;
    double m_spacing = 0;
    bool m_applying = false;
};

} // namespace kolvi
