#pragma once

#include "base/Timestamp.h"
#include "connectors/ConnectorSettings.h"
#include "connectors/GranolaMeetingList.h"
#include "records/CalendarEvent.h"
#include "records/Meeting.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace kolvi {

class ComposioClient;
class SecretStore;

// The store behind the connections window: the connector settings and the
// last Google Calendar listing (the files "connections.json" and
// "calendar.json" in the application's folder, or in the folder given), and
// the user's connector actions: saving the key and settings, connecting and
// checking Google Calendar or Granola, refreshing the calendar for a date
// range, listing Granola meetings and previewing one for import. Both files
// (calls, their attendees, the user's accounts) are the user's alone: 0600,
// in a folder the store makes 0700.
//
// Lives on the main thread. Results and failures reach the window only
// through the published state (and the preview that importGranola() gives
// back). Every text here that came from outside (event titles, attendees,
// Granola listings and previews, statuses the service reports) is plain
// text and must be shown as such, never as rich text.
//
// The asynchronous operations share one frame: while one runs (busy), a
// second request is dropped silently; each clears the error when it starts
// and sets it when it fails; a success message stays until a later success
// replaces it. The store never writes meetings, and never deletes a file: a
// settings file it could not read is moved aside ("connections.json.unreadable")
// before new settings are written in its place.
class ConnectionStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(QString calendarScope READ calendarScope NOTIFY calendarChanged)
    Q_PROPERTY(QString granolaListing READ granolaListing NOTIFY granolaListingChanged)

public:
    // Makes a client for one operation; may throw (its failure is the
    // operation's).
    using ClientProvider = std::function<std::shared_ptr<ComposioClient>()>;
    // Opens an address in the user's browser; false when it could not.
    using Opener = std::function<bool(const QUrl &)>;

    struct Services {
        // The keyring holding the service key; by default the desktop's.
        std::shared_ptr<SecretStore> keyring;
        // In place of a client made from the keyring's key (tests).
        ClientProvider clientProvider;
        // The connector service's address; by default the real service's.
        QUrl endpoint;
        // By default the desktop's handler of web addresses (xdg-open).
        Opener openInBrowser;
        // The zone calendar days are listed in; by default the system's.
        QString timeZone;
    };

    // `root` is the folder to use; without one, the application's folder.
    explicit ConnectionStore(std::optional<QString> root, Services services = {}, QObject *parent = nullptr);
    ~ConnectionStore() override;

    static inline const QString settingsFileName = QStringLiteral("connections.json");
    static inline const QString calendarFileName = QStringLiteral("calendar.json");
    // Where an unreadable settings file is kept before it is replaced.
    static inline const QString unreadableSettingsFileName = QStringLiteral("connections.json.unreadable");

    // The folder holding the files; empty when none could be had.
    const QString &folder() const { return m_folder; }

    const ConnectorSettings &settings() const { return m_settings; }
    void setSettings(ConnectorSettings settings);
    const QList<CalendarEvent> &events() const { return m_events; }
    bool busy() const { return m_busy; }
    const QString &message() const { return m_message; }
    const std::optional<QString> &error() const { return m_error; }
    const QString &granolaListing() const { return m_granolaListing; }
    const QList<GranolaMeetingSummary> &granolaMeetings() const { return m_granolaMeetings; }
    const std::optional<QString> &granolaListingAccountID() const { return m_granolaListingAccountID; }
    const std::optional<QString> &granolaListingUserID() const { return m_granolaListingUserID; }
    const QString &calendarScope() const { return m_calendarScope; }
    Timestamp from() const { return m_from; }
    Timestamp to() const { return m_to; }
    void setFrom(Timestamp from);
    void setTo(Timestamp to);
    // The window puts a refusal of the meeting store here, so that it shows
    // in the window's message line.
    void setError(std::optional<QString> error);

    // Saves the key (trimmed; an empty text keeps the stored key) and the
    // settings. Not guarded by busy.
    QCoro::Task<void> save(QString key);
    // Starts the connection (Granola, or Google Calendar) and opens its
    // authorization page in the browser.
    QCoro::Task<void> connect(bool granola);
    // Checks that the connection is active.
    QCoro::Task<void> check(bool granola);
    // Lists the calendar for the chosen days and keeps the listing.
    QCoro::Task<void> refresh();
    // Lists the user's recent Granola meetings.
    QCoro::Task<void> listGranola();
    // A preview meeting of one Granola meeting (not saved anywhere), or
    // nothing when busy or on failure.
    QCoro::Task<std::optional<Meeting>> importGranola(QString id, bool includeTranscript);

    // A moment as the store shows it: a short date and time in the user's
    // locale and time zone.
    static QString displayTime(Timestamp moment);
    // The start of the day `moment` falls in, in the given zone.
    static Timestamp startOfDay(Timestamp moment, const QString &timeZone);

Q_SIGNALS:
    void settingsChanged();
    void eventsChanged();
    void busyChanged();
    void messageChanged();
    void errorChanged();
    void granolaListingChanged(); // the listing, its meetings, account and user together
    void calendarChanged();       // the calendar scope
    void rangeChanged();          // from or to

private:
    void load();
    void persistSettings();
    QCoro::Task<std::shared_ptr<ComposioClient>> client();
    bool begin();
    void fail(const std::exception &failure);
    void finish();
    void setMessage(QString message);
    void setBusy(bool busy);
    QString path(const QString &name) const { return m_folder + u'/' + name; }

    QCoro::Task<void> connectSteps(bool granola, QPointer<ConnectionStore> self);
    QCoro::Task<void> checkSteps(bool granola, QPointer<ConnectionStore> self);
    QCoro::Task<void> refreshSteps(QPointer<ConnectionStore> self);
    QCoro::Task<void> listGranolaSteps(QPointer<ConnectionStore> self);
    QCoro::Task<Meeting> importGranolaSteps(QString id, bool includeTranscript, QPointer<ConnectionStore> self);

    Services m_services;
    QString m_folder;
    bool m_settingsUnreadable = false; // the settings file is to be kept aside before it is replaced

    ConnectorSettings m_settings;
    QList<CalendarEvent> m_events;
    bool m_busy = false;
    QString m_message;
    std::optional<QString> m_error;
    QString m_granolaListing;
    QList<GranolaMeetingSummary> m_granolaMeetings;
    std::optional<QString> m_granolaListingAccountID;
    std::optional<QString> m_granolaListingUserID;
    QString m_calendarScope;
    Timestamp m_from;
    Timestamp m_to;
};

} // namespace kolvi
