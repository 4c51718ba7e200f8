/*
 * Turns a start moment into clock text. setSince() stores the moment, starts or stops the timer
 * and ticks once; each timeout ticks again, and tick() signals only when textAt() gives a new
 * text.
 */
#include "sidebar/ElapsedTime.h"

#include "presentation/MeetingPresentation.h"

namespace kolvi {

ElapsedTime::ElapsedTime(QObject *parent)
    : ElapsedTime(Options{}, parent)
{
}

ElapsedTime::ElapsedTime(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
    , m_text(textAt(std::nullopt, Timestamp()))
{
    m_timer.setInterval(m_options.interval);
    connect(&m_timer, &QTimer::timeout, this, &ElapsedTime::tick);
}

void ElapsedTime::setSince(std::optional<Timestamp> since)
{
    const bool wasRunning = running();
    m_since = since;
    // A QTimer with a zero interval would fire on every pass of the event loop, so zero keeps it
    // stopped.
    if (m_since && m_options.interval.count() > 0)
        m_timer.start();
    else
        m_timer.stop();
    // Refreshes the text before runningChanged goes out, also when the timer has just been
    // stopped.
    tick();
    if (wasRunning != running())
        Q_EMIT runningChanged();
}

QString ElapsedTime::textAt(const std::optional<Timestamp> &since, Timestamp now)
{
    const double seconds = since ? now.secondsSinceReference() - since->secondsSinceReference() : 0.0;
    return MeetingPresentation::clock(seconds);
}

void ElapsedTime::tick()
{
    QString text = textAt(m_since, m_since ? m_options.now() : Timestamp());
    if (text == m_text)
        return;
    m_text = std::move(text);
    Q_EMIT textChanged();
}

} // namespace kolvi
