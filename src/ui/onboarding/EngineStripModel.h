#pragma once

#include "EngineStripCard.h"

#include <QObject>
#include <QPointer>

namespace kolvi {

class EngineSupervisor;

// The engine strip of the first run's access step: the card for the
// supervisor's current states, redrawn whenever it publishes. Main thread.
class EngineStripModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(kolvi::EngineStripCard::Kind kind READ kind NOTIFY cardChanged)
    Q_PROPERTY(kolvi::EngineStripCard::Icon icon READ icon NOTIFY cardChanged)
    Q_PROPERTY(QString title READ title NOTIFY cardChanged)
    Q_PROPERTY(QString detail READ detail NOTIFY cardChanged)
    Q_PROPERTY(QString amount READ amount NOTIFY cardChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY cardChanged)

public:
    explicit EngineStripModel(EngineSupervisor *engines, QObject *parent = nullptr);

    const EngineStripCard &card() const { return m_card; }
    EngineStripCard::Kind kind() const { return m_card.kind; }
    EngineStripCard::Icon icon() const { return m_card.icon; }
    const QString &title() const { return m_card.title; }
    const QString &detail() const { return m_card.detail; }
    const QString &amount() const { return m_card.amount; }
    double fraction() const { return m_card.fraction; }

    // "Try again" of the failure card: the supervisor installs the models
    // again; the card changes at once.
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void cardChanged();

private:
    void update();

    QPointer<EngineSupervisor> m_engines;
    EngineStripCard m_card;
};

} // namespace kolvi
