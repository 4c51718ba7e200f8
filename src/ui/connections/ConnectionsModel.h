#pragma once

#include "CalendarEventRows.h"
#include "GranolaMeetingRows.h"
#include "connectors/ConnectorSettings.h"
#include "records/Meeting.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

namespace kolvi {

class ConnectionStore;
class MeetingStore;

// The "Meetings & connections" window: its tabs ("calendar", "granola",
// "settings"), its message line, the calendar tab (ConnectionsModel.cpp),
// the Granola import tab (ConnectionsModelGranola.cpp) and the connector
// settings tab (ConnectionsModelSettings.cpp). One model per showing of the
// window: its view state (the typed key, the Granola id, title, search and
// preview) starts empty each time and goes with it. All connector work is
// the connection store's; library changes go through the meeting store.
// Main thread.
//
// Work the window starts is not cancelled when it closes: what follows an
// operation reaches the stores through their own pointers and touches this
// model only while it still exists.
class ConnectionsModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString tab READ tab WRITE setTab NOTIFY tabChanged)
    Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
    Q_PROPERTY(kolvi::ConnectionsModel::MessageKind messageKind READ messageKind NOTIFY messageChanged)
    Q_PROPERTY(QString messageText READ messageText NOTIFY messageChanged)
    // Calendar tab
    Q_PROPERTY(QString scopeLine READ scopeLine NOTIFY scopeLineChanged)
    Q_PROPERTY(kolvi::CalendarEventRows *events READ events CONSTANT)
    Q_PROPERTY(bool showsCalendarHint READ showsCalendarHint NOTIFY eventsChanged)
    // The listed days as dates in the user's time zone ("2026-03-12"); a text
    // that is no date changes nothing.
    Q_PROPERTY(QString fromDay READ fromDay WRITE setFromDay NOTIFY rangeChanged)
    Q_PROPERTY(QString toDay READ toDay WRITE setToDay NOTIFY rangeChanged)
    // Granola import tab
    Q_PROPERTY(QString granolaID READ granolaID WRITE setGranolaID NOTIFY granolaChanged)
    Q_PROPERTY(QString granolaTitle READ granolaTitle WRITE setGranolaTitle NOTIFY granolaChanged)
    Q_PROPERTY(QString selectedGranolaID READ selectedGranolaIDText WRITE setSelectedGranolaIDText NOTIFY granolaChanged)
    Q_PROPERTY(QString granolaSearch READ granolaSearch WRITE setGranolaSearch NOTIFY granolaChanged)
    Q_PROPERTY(bool showGranolaSource READ showGranolaSource WRITE setShowGranolaSource NOTIFY granolaChanged)
    Q_PROPERTY(bool includeTranscript READ includeTranscript WRITE setIncludeTranscript NOTIFY granolaChanged)
    Q_PROPERTY(kolvi::GranolaMeetingRows *granolaMeetings READ granolaMeetings CONSTANT)
    Q_PROPERTY(bool showsGranolaList READ showsGranolaList NOTIFY granolaChanged)
    Q_PROPERTY(bool showsGranolaSourceArea READ showsGranolaSourceArea NOTIFY granolaChanged)
    Q_PROPERTY(bool granolaSourceAreaLimited READ showsGranolaList NOTIFY granolaChanged)
    Q_PROPERTY(QString granolaSourceText READ granolaSourceText NOTIFY granolaChanged)
    Q_PROPERTY(bool canPreviewGranola READ canPreviewGranola NOTIFY granolaChanged)
    Q_PROPERTY(bool reviewing READ reviewing NOTIFY granolaChanged)
    Q_PROPERTY(bool previewInLibrary READ previewInLibrary NOTIFY granolaChanged)
    Q_PROPERTY(QString previewLocalTitle READ previewLocalTitle NOTIFY granolaChanged)
    Q_PROPERTY(QString previewSourceLine READ previewSourceLine NOTIFY granolaChanged)
    Q_PROPERTY(QString previewContent READ previewContent NOTIFY granolaChanged)
    Q_PROPERTY(bool canSaveGranola READ canSaveGranola NOTIFY granolaChanged)
    // Connector settings tab
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString userID READ userID WRITE setUserID NOTIFY settingsChanged)
    Q_PROPERTY(QString calendarAuthConfig READ calendarAuthConfig WRITE setCalendarAuthConfig NOTIFY settingsChanged)
    Q_PROPERTY(QString calendarAccountID READ calendarAccountID WRITE setCalendarAccountID NOTIFY settingsChanged)
    Q_PROPERTY(QString calendarID READ calendarID WRITE setCalendarID NOTIFY settingsChanged)
    Q_PROPERTY(QString granolaAuthConfig READ granolaAuthConfig WRITE setGranolaAuthConfig NOTIFY settingsChanged)
    Q_PROPERTY(QString granolaAccountID READ granolaAccountID WRITE setGranolaAccountID NOTIFY settingsChanged)
    Q_PROPERTY(QString keyNote READ keyNote CONSTANT)
    Q_PROPERTY(QString dashboardAddress READ dashboardAddress CONSTANT)

public:
    enum class MessageKind {
        None,    // the line takes no space
        Error,   // the store's error, in orange, selectable
        Message, // the store's success message, secondary
    };
    Q_ENUM(MessageKind)

    ConnectionsModel(ConnectionStore *connections, MeetingStore *store, QObject *parent = nullptr);

    // --- the window (ConnectionsModel.cpp)
    const QString &tab() const { return m_tab; }
    void setTab(const QString &tab);
    // The connection store's work, or this window's saving of the key and
    // settings before it (the keyring answers later): every control that
    // starts connector work is off, and the window stays open, until both end.
    bool busy() const;
    MessageKind messageKind() const;
    QString messageText() const;

    // --- calendar tab
    QString scopeLine() const;
    CalendarEventRows *events() const { return m_events; }
    // "Connect Google Calendar in Settings, …": only while the listing has no
    // events at all, cancelled ones included.
    bool showsCalendarHint() const;
    QString fromDay() const;
    void setFromDay(const QString &day);
    QString toDay() const;
    void setToDay(const QString &day);
    // "Refresh calendar": lists the chosen days, then (only when that
    // succeeded) updates the library meetings linked to the events.
    Q_INVOKABLE void refreshCalendar();
    // "Use meeting" of the event with that id: selects or creates its meeting
    // and closes the window; a refusal shows in the message line.
    Q_INVOKABLE void useMeeting(const QString &eventID);

    // --- Granola import tab (ConnectionsModelGranola.cpp)
    const QString &granolaID() const { return m_granolaID; }
    void setGranolaID(const QString &id);
    const QString &granolaTitle() const { return m_granolaTitle; }
    void setGranolaTitle(const QString &title);
    const std::optional<QString> &selectedGranolaID() const { return m_selectedGranolaID; }
    void setSelectedGranolaID(const std::optional<QString> &id);
    QString selectedGranolaIDText() const { return m_selectedGranolaID.value_or(QString()); }
    void setSelectedGranolaIDText(const QString &id);
    const QString &granolaSearch() const { return m_granolaSearch; }
    void setGranolaSearch(const QString &search);
    bool showGranolaSource() const { return m_showGranolaSource; }
    void setShowGranolaSource(bool show);
    bool includeTranscript() const { return m_includeTranscript; }
    void setIncludeTranscript(bool include);
    GranolaMeetingRows *granolaMeetings() const { return m_granolaRows; }
    // The store's listing while it belongs to the configured Granola account
    // and user; empty otherwise.
    QList<GranolaMeetingSummary> currentGranolaMeetings() const;
    QString currentGranolaSource() const;
    bool showsGranolaList() const;
    bool showsGranolaSourceArea() const;
    QString granolaSourceText() const;
    bool canPreviewGranola() const;
    const std::optional<Meeting> &granolaPreview() const { return m_granolaPreview; }
    bool reviewing() const { return m_granolaPreview.has_value(); }
    // The preview is of a meeting already in the library: its title stays.
    bool previewInLibrary() const;
    QString previewLocalTitle() const;
    QString previewSourceLine() const;
    QString previewContent() const;
    bool canSaveGranola() const;
    // "List last 30 days"; a fresh listing clears the id, title, selection
    // and preview.
    Q_INVOKABLE void listGranola();
    // "Preview meeting" with the id and title as they are now.
    Q_INVOKABLE void previewGranola();
    // "Back to meetings": only the preview goes.
    Q_INVOKABLE void backToMeetings();
    // "Save to library"; closes the window when saved.
    Q_INVOKABLE void saveGranola();

    // --- connector settings tab (ConnectionsModelSettings.cpp)
    const QString &apiKey() const { return m_apiKey; }
    void setApiKey(const QString &key);
    QString userID() const;
    void setUserID(const QString &value);
    QString calendarAuthConfig() const;
    void setCalendarAuthConfig(const QString &value);
    QString calendarAccountID() const;
    void setCalendarAccountID(const QString &value);
    QString calendarID() const;
    void setCalendarID(const QString &value);
    QString granolaAuthConfig() const;
    void setGranolaAuthConfig(const QString &value);
    QString granolaAccountID() const;
    void setGranolaAccountID(const QString &value);
    static QString keyNote();
    // The connector service's web dashboard, opened by "Open Composio dashboard".
    static QString dashboardAddress();
    // "Save settings": the typed key goes when it was saved.
    Q_INVOKABLE void saveSettings();
    // "Connect Google Calendar" / "Connect Granola".
    Q_INVOKABLE void connectService(bool granola);
    // "Check connection" of either group.
    Q_INVOKABLE void checkConnection(bool granola);

Q_SIGNALS:
    void tabChanged();
    void busyChanged();
    void messageChanged();
    void scopeLineChanged();
    void rangeChanged();
    void eventsChanged();
    void granolaChanged();
    void apiKeyChanged();
    void settingsChanged();
    // The window closes ("Use meeting" or "Save to library" succeeded).
    void closeRequested();

private:
    static QCoro::Task<> refreshSteps(QPointer<ConnectionStore> connections, QPointer<MeetingStore> store);
    QCoro::Task<> listSteps();
    QCoro::Task<> previewSteps(QString id, QString title);
    QCoro::Task<> saveSteps();
    QCoro::Task<> connectSteps(bool granola);
    QCoro::Task<> checkSteps(bool granola);
    void editSettings(const std::function<void(ConnectorSettings &)> &edit);
    void settingsEdited();
    void resetGranolaPreview();
    // The store's Granola listing was fetched for the connection configured now.
    bool listingIsCurrent() const;
    // The library meeting the preview would update, if any.
    const Meeting *previewLibraryMeeting() const;
    void updateGranolaRows();
    // Marks the window busy from the key's save until the steps after it end.
    class Saving;
    void busyUpdated();

    QPointer<ConnectionStore> m_connections;
    QPointer<MeetingStore> m_store;
    CalendarEventRows *m_events;
    GranolaMeetingRows *m_granolaRows;

    QString m_tab = QStringLiteral("calendar");
    QString m_apiKey;
    QString m_granolaID;
    QString m_granolaTitle;
    std::optional<QString> m_selectedGranolaID;
    QString m_granolaSearch;
    bool m_showGranolaSource = false;
    std::optional<Meeting> m_granolaPreview;
    bool m_includeTranscript = false;
    // The Granola account and user the settings held at the last change, so
    // that a change of either one resets the import.
    QString m_granolaAccountSeen;
    QString m_userSeen;
    // Steps that save the key and settings, running now.
    int m_saving = 0;
};

} // namespace kolvi
