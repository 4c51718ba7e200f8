#pragma once

#include "notes/MeetingViewModel.h"

namespace kolvi {

// The personal notes of one meeting, as the "Your notes" tab and the live
// view's notes panel edit them. Every edit hands the whole text to the store
// for this model's meeting, which saves the record at once; a reload of the
// text (another meeting, a restored version) is announced through
// textChanged and is never taken for an edit.
class PersonalNotesModel : public MeetingViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool saveFailed READ saveFailed NOTIFY saveFailedChanged)
    Q_PROPERTY(QString statusText READ statusText NOTIFY saveFailedChanged)

public:
    explicit PersonalNotesModel(QObject *parent = nullptr);

    const QString &text() const { return m_text; }
    bool saveFailed() const { return m_saveFailed; }
    QString statusText() const;

    // The user changed the editor's text to `text`. A text equal to the
    // meeting's stored notes is what the editor was given, not a change.
    Q_INVOKABLE void edit(const QString &text);

Q_SIGNALS:
    void textChanged();
    void saveFailedChanged();

protected:
    void update() override;
    void follow(MeetingStore &store) override;

private:
    QString m_text;
    bool m_saveFailed = false;
};

} // namespace kolvi
