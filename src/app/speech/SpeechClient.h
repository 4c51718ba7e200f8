#pragma once

#include "PortListeners.h"
#include "speech/SpeechResponse.h"

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>

class QNetworkAccessManager;

namespace kolvi {

// Transcribes a saved recording with the local speech engine in one request:
// the WAV file is uploaded as it is stored (streamed from the disk, never
// held in memory) and the engine answers with the whole transcript. Nothing
// is retried. Lives on one thread and must outlive its calls.
class SpeechClient : public QObject {
    Q_OBJECT

public:
    // The request fails when nothing moves for this long.
    static constexpr std::chrono::seconds timeout{1800};

    // `listeners` tells whose socket listens on the engine's port.
    explicit SpeechClient(std::shared_ptr<const PortListeners> listeners = systemPortListeners(),
                          QObject *parent = nullptr);

    // Uploads `file` to the engine at `baseURL`. Throws FileFailure when the
    // file cannot be read, SpeechFailure with the network's own description
    // when the engine cannot be reached or the connection fails (another
    // user's program on the engine's port counts as no engine: nothing is
    // sent to it), SpeechFailure "Transcription failed: …" for any answer
    // but 200 (a redirect included: none is followed), and DecodingFailure
    // for an answer it cannot read.
    QCoro::Task<SpeechResponse> transcribe(QString file, QUrl baseURL);

    // The upload address: the base with "v1/audio/transcriptions" appended.
    static QUrl transcriptionsURL(const QUrl &baseURL);

private:
    QNetworkAccessManager *m_network;
};

} // namespace kolvi
