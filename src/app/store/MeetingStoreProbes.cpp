#include "store/MeetingStore.h"

#include "async/PrivateNetwork.h"

#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>

#include <chrono>

namespace kolvi {
namespace {

// The speech engine's health address: the base address's path plus "/health".
QUrl healthURL(QUrl base)
{
    QString path = base.path();
    if (!path.endsWith(u'/'))
        path += u'/';
    base.setPath(path + QStringLiteral("health"));
    return base;
}

} // namespace

QCoro::Task<> MeetingStore::checkRuntime()
{
    QPointer<MeetingStore> self(this);
    const bool ready = co_await probe(healthURL(m_options.speechBaseURL));
    if (self)
        self->setRuntimeReady(ready);
}

QCoro::Task<> MeetingStore::checkNotesRuntime()
{
    QPointer<MeetingStore> self(this);
    const bool ready = co_await probe(m_options.notesHealthURL);
    if (self)
        self->setNotesRuntimeReady(ready);
}

QCoro::Task<bool> MeetingStore::probe(QUrl url)
{
    using namespace std::chrono_literals;
    static constexpr auto limit = 2000ms;
    // Nothing of the store is touched after the wait: the store may be gone.
    QPointer<QNetworkReply> reply = m_network->get(privateRequest(url));
    const bool finished = co_await qCoro(reply.data()).waitForFinished(limit);
    if (!reply)
        co_return false;
    const bool ready = finished && reply->error() == QNetworkReply::NoError
        && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 200;
    if (!finished)
        reply->abort();
    reply->deleteLater();
    co_return ready;
}

} // namespace kolvi
