#pragma once

#include "notes/MeetingViewModel.h"
#include "notes/ProcessingSteps.h"

#include <QStringList>
#include <QVariantList>

namespace kolvi {

// The Summary tab of one meeting: which content it shows ("steps", "draft"
// or "empty"), the processing-step rows and the empty state's texts, and
// the Cancel of a notes generation under way.
class SummaryTabModel : public MeetingViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString content READ content NOTIFY changed)
    // One map per row: state ("done", "working", "waiting", "attention",
    // "failed"), title, detail, last, accessory ("none", "cancel",
    // "writeNotes").
    Q_PROPERTY(QVariantList steps READ steps NOTIFY changed)
    Q_PROPERTY(QString emptyHeading READ emptyHeading NOTIFY changed)
    Q_PROPERTY(QStringList emptyLines READ emptyLines NOTIFY changed)
    Q_PROPERTY(bool emptyOffersNotes READ emptyOffersNotes NOTIFY changed)

public:
    explicit SummaryTabModel(QObject *parent = nullptr);

    QString content() const { return m_content; }
    QVariantList steps() const { return m_steps; }
    const QList<ProcessingSteps::Row> &rows() const { return m_rows; }
    QString emptyHeading() const { return m_empty.heading; }
    QStringList emptyLines() const { return m_empty.lines; }
    bool emptyOffersNotes() const { return m_empty.offersNotes; }

    Q_INVOKABLE void cancelNotes();

    static QString stateName(ProcessingSteps::StepState state);

Q_SIGNALS:
    void changed();

protected:
    void update() override;
    void follow(MeetingStore &store) override;

private:
    QString m_content = QStringLiteral("empty");
    QList<ProcessingSteps::Row> m_rows;
    QVariantList m_steps;
    ProcessingSteps::EmptyState m_empty;
};

} // namespace kolvi
