#pragma once

#include "PortListeners.h"
#include "async/CancelToken.h"
#include "records/GeneratedNotes.h"
#include "records/Meeting.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace kolvi {

class JsonWriter;

// Turns a meeting's transcript into a grounded notes draft with the local
// notes server. The transcript is cut into numbered sources and chunks; each
// chunk is asked for twice through the server's chat-completions endpoint,
// first for action items only, then for decisions and summary points, with
// a strict JSON schema for the answer. The points that come back are
// cleaned, their quotes repaired and checked against the chunk's sources;
// points that fail the check are left out and counted, repeats are dropped.
//
// Requests go one at a time to a server on the loopback interface only,
// never through a proxy, never following a redirect, keeping no cookies or
// cache. The service key is read from its file afresh for every request and
// is never logged or handed to an observer. Lives on the main thread and
// must outlive its calls.
class NotesClient : public QObject {
    Q_OBJECT

public:
    // A request fails when nothing moves for this long.
    static constexpr std::chrono::seconds timeout{600};
    // The most bytes of compact source JSON one chunk holds.
    static constexpr qsizetype chunkBudget = 6000;

    // Told (step, total) before each request: steps 2c + 1 and 2c + 2 for
    // chunk c (from 0) of total = 2 × the number of chunks.
    using Progress = std::function<void(int step, int total)>;
    // Handed the body of every answer with status 200, as it came.
    using OutputObserver = std::function<void(const QByteArray &body)>;
    // Handed the failure sentence of every point left out by the check.
    using DropObserver = std::function<void(const QString &message)>;

    // The answer schema of one pass. Written with sorted keys, like
    // everything this client sends.
    struct Schema {
        bool actionsOnly = true;
        void toJson(JsonWriter &writer) const;
    };

    // The notes server the engines run: http://127.0.0.1:17864.
    static QUrl defaultBaseURL();
    // "notes-service.key" in the application's folder, or nothing when
    // there is no such folder.
    static std::optional<QString> defaultKeyFile();

    // `listeners` tells whose socket listens on the server's port.
    explicit NotesClient(QUrl baseURL = defaultBaseURL(), std::optional<QString> keyFile = defaultKeyFile(),
                         std::shared_ptr<const PortListeners> listeners = systemPortListeners(),
                         QObject *parent = nullptr);

    // Writes the draft for `meeting`. Everything runs on the calling thread,
    // the callbacks included; the observers may be empty. `cancel` (may be
    // null) is checked before every request and aborts the one in flight.
    //
    // Throws, ending the whole generation:
    // - ConnectorFailure "Notes generation currently requires a local
    //   loopback model server." unless the address is http on 127.0.0.1,
    //   localhost or ::1 (nothing is sent);
    // - NotesFailure::emptyTranscript when no turn has text;
    // - OperationCancelled once `cancel` has fired;
    // - ConnectorFailure with the network's description when the server
    //   cannot be reached or the connection fails; another user's program
    //   on the server's port counts as no server: it is sent nothing, the
    //   service key least of all;
    // - ConnectorFailure "The local notes model is unavailable or rejected
    //   the request. …" for any status but 200 (a redirect included);
    // - DecodingFailure for an answer body that is not JSON, or a model
    //   answer that does not follow the schema;
    // - NotesFailure::incomplete when the answer holds no finished message;
    // - the first point's failure when points failed the check and none
    //   was kept.
    QCoro::Task<GeneratedNotes> generate(Meeting meeting, std::shared_ptr<CancelToken> cancel, Progress progress,
                                         OutputObserver inspectOutput = {}, DropObserver dropped = {});

    // The JSON schema a pass's answer must follow: action items only, or
    // decisions and summary points only.
    static Schema schema(bool actionsOnly);

    // The system instruction every request starts with.
    static QString instruction();
    // The label a draft carries in its `model` field.
    static QString modelLabel();
    // The base with "v1/chat/completions" appended.
    static QUrl completionsURL(const QUrl &baseURL);

    // How long a request may go without any data moving (tests shorten it).
    void setTimeout(std::chrono::milliseconds limit) { m_timeout = limit; }

private:
    QCoro::Task<QList<NoteItem>> ask(QList<NoteSource> chunk, bool actionsOnly, std::shared_ptr<CancelToken> cancel,
                                     OutputObserver inspectOutput);
    std::optional<QByteArray> serviceKey() const;

    QUrl m_baseURL;
    std::optional<QString> m_keyFile;
    std::chrono::milliseconds m_timeout = timeout;
    QNetworkAccessManager *m_network;
};

} // namespace kolvi
