#pragma once

#include "engines/EngineState.h"

#include <QObject>
#include <QString>

namespace kolvi {

// The one card of the first run's engine strip: how the local speech engine
// is getting ready. Texts that come from the supervisor (failure messages)
// are shown as they are, as plain text.
struct EngineStripCard {
    Q_GADGET

public:
    enum class Kind {
        Download, // the speech models are downloading: amount and bar
        Failure,  // the download failed: the message and "Try again"
        Slow,     // live transcripts will fall behind on this computer
        Status,   // the speech engine's state
    };
    Q_ENUM(Kind)

    enum class Icon {
        None,      // the download card has none
        Spinner,   // a small indeterminate progress indicator
        Ready,     // a filled check mark in the "ok" colour
        Attention, // an exclamation mark in a circle, amber
        Tortoise,  // amber
    };
    Q_ENUM(Icon)

    Kind kind = Kind::Status;
    Icon icon = Icon::Spinner;
    QString title;
    QString detail;
    // The download card's amount ("403 of 807 MB") and bar (0 to 1).
    QString amount;
    double fraction = 0;

    friend bool operator==(const EngineStripCard &, const EngineStripCard &) = default;

    // The card for the supervisor's model install, speech engine and speed.
    // `capable`: the computer passes the machine test of the local engines,
    // so slow transcripts come from the processor-only mode.
    static EngineStripCard choose(const ModelState &models, const EngineState &speech, bool transcriptsSlow,
                                  bool capable);

    // The speech models' fixed size in megabytes.
    static constexpr int modelMegabytes = 807;
};

} // namespace kolvi
