/*
 * Asks the health probe about the speech engine and the notes server and keeps each answer as a
 * ready flag, unless the store was destroyed during the wait.
 */
#include "store/MeetingStore.h"

#include "engines/HealthProbe.h"

#include <QPointer>

namespace kolvi {
namespace {

// The speech engine's health address: the base address's path plus "/health".
QUrl healthURL(QUrl base)
{
    QString path = base.path();
    // A base path of /v1 or /v1/ gives /v1/health, an empty one /health.
    if (!path.endsWith(u'/'))
        path += u'/';
    base.setPath(path + QStringLiteral("health"));
    return base;
}

} // namespace

QCoro::Task<> MeetingStore::checkRuntime()
{
    QPointer<MeetingStore> self(this);
    const bool ready = co_await m_probe->healthy(healthURL(m_options.speechBaseURL));
    if (self)
        self->setRuntimeReady(ready);
}

QCoro::Task<> MeetingStore::checkNotesRuntime()
{
    QPointer<MeetingStore> self(this);
    const bool ready = co_await m_probe->healthy(m_options.notesHealthURL);
    if (self)
        self->setNotesRuntimeReady(ready);
}

} // namespace kolvi
