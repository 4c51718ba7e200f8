#pragma once

#include "records/TranscriptTurn.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

namespace kolvi {

class MeetingStore;

// The correction editor of one turn, made fresh each time it opens: the text
// being edited starts as the turn's current text, and only save() hands it to
// the store, which keeps the recognised text beside the correction (a text
// equal to it removes the correction). Closing without saving drops the text.
class TranscriptCorrection : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by TranscriptModel.correction()")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(QString originalText READ originalText CONSTANT)
    // The speaker's name, " · " and the turn's start, e.g. "Speaker 2 · 03:12".
    Q_PROPERTY(QString subtitle READ subtitle CONSTANT)

public:
    TranscriptCorrection(MeetingStore *store, const QUuid &meetingID, const TranscriptTurn &turn,
                         const QString &speaker, QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    void setText(const QString &text);
    const QString &originalText() const { return m_turn.originalText; }
    QString subtitle() const;

    // Puts the recognised text back into the editor; saves nothing.
    Q_INVOKABLE void useOriginal();
    // Hands the text to the store, then announces saved() (the editor closes).
    Q_INVOKABLE void save();

Q_SIGNALS:
    void textChanged();
    void saved();

private:
    QPointer<MeetingStore> m_store;
    QUuid m_meetingID;
    TranscriptTurn m_turn;
    QString m_speaker;
    QString m_text;
};

} // namespace kolvi
