#pragma once

#include "base/Timestamp.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kolvi {

// The running clock of a recording ("0:42", "1:02:05"). Each tick shows the
// time from `since` to now, recomputed from the two moments so that it never
// drifts; without `since` it shows 0:00 and does not tick. The clock ticks
// once a second while `since` is set, and announces its text only when the
// text changes.
class ElapsedTime : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString text READ text NOTIFY textChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)

public:
    struct Options {
        std::function<Timestamp()> now = Timestamp::now;
        // Between ticks; zero leaves the ticking to whoever calls tick().
        std::chrono::milliseconds interval{1000};
    };

    explicit ElapsedTime(QObject *parent = nullptr);
    explicit ElapsedTime(Options options, QObject *parent = nullptr);

    const std::optional<Timestamp> &since() const noexcept { return m_since; }
    // Starts (or stops, with none) the clock; the text follows at once.
    void setSince(std::optional<Timestamp> since);

    const QString &text() const noexcept { return m_text; }
    bool running() const noexcept { return m_since.has_value(); }

    // The text for a clock started at `since`, seen at `now`.
    static QString textAt(const std::optional<Timestamp> &since, Timestamp now);

public Q_SLOTS:
    // Recomputes the text from `since` and the present moment.
    void tick();

Q_SIGNALS:
    void textChanged();
    void runningChanged();

private:
    Options m_options;
    QTimer m_timer;
    std::optional<Timestamp> m_since;
    QString m_text;
};

} // namespace kolvi
