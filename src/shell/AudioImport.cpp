/*
 * Turns the router's importing flag into one file question and, if a file is chosen, one import.
 * The flag's change signal starts ask(), which waits for the chooser, lowers the flag and passes
 * the path to import(). Both coroutines can outlast this object, so they work on guarded copies.
 */
#include "AudioImport.h"

#include "AppRouter.h"
#include "audio/AudioFileDecoder.h"
#include "store/MeetingStore.h"

namespace kolvi {

AudioImport::AudioImport(MeetingStore &store, AppRouter &router, std::shared_ptr<FileChooser> chooser,
                         std::function<QWindow *()> parentWindow, QObject *parent)
    : QObject(parent)
    , m_store(&store)
    , m_router(&router)
    , m_chooser(std::move(chooser))
    , m_parentWindow(std::move(parentWindow))
{
    connect(&router, &AppRouter::importingChanged, this, &AudioImport::importingChanged);
}

QList<FileChooser::Filter> AudioImport::filters()
{
    return {{QStringLiteral("Audio files"), AudioFileDecoder::fileNamePatterns()},
            {QStringLiteral("All files"), {QStringLiteral("*")}}};
}

void AudioImport::importingChanged()
{
    // A flag raised again while the chooser is open starts no second one.
    if (!m_router || !m_router->importing() || m_asking)
        return;
    // Without a chooser the request is only lowered again.
    if (!m_chooser) {
        m_router->setImporting(false);
        return;
    }
    ask();
}

QCoro::Task<> AudioImport::ask()
{
    m_asking = true;
    // Copied before the first wait, since members cannot be read afterwards if this object is
    // gone.
    const QPointer<AudioImport> self(this);
    const QPointer<MeetingStore> store = m_store;
    const QPointer<AppRouter> router = m_router;
    // Held for the whole question, whatever becomes of this object.
    const std::shared_ptr<FileChooser> chooser = m_chooser;
    FileChooser::Request request;
    request.title = title;
    request.filters = filters();
    request.parent = m_parentWindow ? m_parentWindow() : nullptr;
    const FileChooser::Answer answer = co_await chooser->openFile(std::move(request));
    // Cleared before the flag is lowered, so that a request raised in response is not turned away.
    if (self)
        m_asking = false;
    if (router)
        router->setImporting(false);
    if (answer.failure) {
        if (store)
            store->setError(*answer.failure);
        co_return;
    }
    if (answer.path && store)
        co_await import(store, router, *answer.path);
}

QCoro::Task<> AudioImport::import(QPointer<MeetingStore> store, QPointer<AppRouter> router, QString path)
{
    // ask() has checked the store just before; the router is checked again after the wait.
    co_await store->importAudio(path);
    // The page of the new meeting, once the import has finished or failed.
    if (router)
        router->setPage(AppRouter::Page::Meeting);
}

} // namespace kolvi
