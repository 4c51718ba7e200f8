#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

namespace kolvi {

// The state of one engine as views show it. Two states are equal when their
// kind and payload are equal.
class EngineState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)
    Q_PROPERTY(bool adopted READ adopted CONSTANT)

public:
    enum class Kind {
        Ready,    // answers its health check; adopted when no own process serves it
        Missing,  // its files were not found; text says what to do
        Failed,   // a start failed or the engine stopped; text says so
        Unknown,  // nothing known yet
        Starting, // a start is under way
        Stopped,  // not running and not expected to run
    };
    Q_ENUM(Kind)

    EngineState() = default;

    static EngineState ready(bool adopted) { return EngineState(Kind::Ready, {}, adopted); }
    static EngineState missing(QString text) { return EngineState(Kind::Missing, std::move(text), false); }
    static EngineState failed(QString text) { return EngineState(Kind::Failed, std::move(text), false); }
    static EngineState unknown() { return {}; }
    static EngineState starting() { return EngineState(Kind::Starting, {}, false); }
    static EngineState stopped() { return EngineState(Kind::Stopped, {}, false); }

    Kind kind() const noexcept { return m_kind; }
    const QString &text() const noexcept { return m_text; }
    bool adopted() const noexcept { return m_adopted; }
    bool is(Kind kind) const noexcept { return m_kind == kind; }

    friend bool operator==(const EngineState &, const EngineState &) = default;

    // For test messages and logs: "ready(adopted: true)", "failed(…)".
    QString describe() const;

private:
    EngineState(Kind kind, QString text, bool adopted)
        : m_kind(kind)
        , m_text(std::move(text))
        , m_adopted(adopted)
    {
    }

    Kind m_kind = Kind::Unknown;
    QString m_text;
    bool m_adopted = false;
};

// The state of the speech model install.
class ModelState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(double fraction READ fraction CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    enum class Kind {
        Downloading, // fraction of the expected total on disk
        Failed,      // text says why
        NotNeeded,   // no install needed or known to be needed
        Missing,     // the models are not installed
        Ready,       // the models are installed
    };
    Q_ENUM(Kind)

    ModelState() = default;

    static ModelState downloading(double fraction) { return ModelState(Kind::Downloading, fraction, {}); }
    static ModelState failed(QString text) { return ModelState(Kind::Failed, 0, std::move(text)); }
    static ModelState notNeeded() { return {}; }
    static ModelState missing() { return ModelState(Kind::Missing, 0, {}); }
    static ModelState ready() { return ModelState(Kind::Ready, 0, {}); }

    Kind kind() const noexcept { return m_kind; }
    double fraction() const noexcept { return m_fraction; }
    const QString &text() const noexcept { return m_text; }
    bool is(Kind kind) const noexcept { return m_kind == kind; }

    friend bool operator==(const ModelState &, const ModelState &) = default;

    QString describe() const;

private:
    ModelState(Kind kind, double fraction, QString text)
        : m_kind(kind)
        , m_fraction(fraction)
        , m_text(std::move(text))
    {
    }

    Kind m_kind = Kind::NotNeeded;
    double m_fraction = 0;
    QString m_text;
};

// The state of the notes model file.
class NotesModelState {
    Q_GADGET
    Q_PROPERTY(Kind kind READ kind CONSTANT)
    Q_PROPERTY(qint64 bytes READ bytes CONSTANT)
    Q_PROPERTY(QString text READ text CONSTANT)

public:
    enum class Kind {
        Downloading, // bytes received so far
        Failed,      // text says why
        NotNeeded,   // this layout has no notes server of its own to feed
        Missing,     // the file is not installed
        Verifying,   // the downloaded file's digest is being checked
        Ready,       // the file is installed
    };
    Q_ENUM(Kind)

    NotesModelState() = default;

    static NotesModelState downloading(qint64 bytes) { return NotesModelState(Kind::Downloading, bytes, {}); }
    static NotesModelState failed(QString text) { return NotesModelState(Kind::Failed, 0, std::move(text)); }
    static NotesModelState notNeeded() { return {}; }
    static NotesModelState missing() { return NotesModelState(Kind::Missing, 0, {}); }
    static NotesModelState verifying() { return NotesModelState(Kind::Verifying, 0, {}); }
    static NotesModelState ready() { return NotesModelState(Kind::Ready, 0, {}); }

    Kind kind() const noexcept { return m_kind; }
    qint64 bytes() const noexcept { return m_bytes; }
    const QString &text() const noexcept { return m_text; }
    bool is(Kind kind) const noexcept { return m_kind == kind; }

    friend bool operator==(const NotesModelState &, const NotesModelState &) = default;

    QString describe() const;

private:
    NotesModelState(Kind kind, qint64 bytes, QString text)
        : m_kind(kind)
        , m_bytes(bytes)
        , m_text(std::move(text))
    {
    }

    Kind m_kind = Kind::NotNeeded;
    qint64 m_bytes = 0;
    QString m_text;
};

} // namespace kolvi

Q_DECLARE_METATYPE(kolvi::EngineState)
Q_DECLARE_METATYPE(kolvi::ModelState)
Q_DECLARE_METATYPE(kolvi::NotesModelState)
