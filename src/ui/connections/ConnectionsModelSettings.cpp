// The connections window's connector settings tab: the project key (typed
// only: a saved key is never read back), the ids bound to the store's
// settings, and the connect and check actions.

#include "ConnectionsModel.h"

#include "PlatformTexts.h"
#include "connectors/ConnectionStore.h"

namespace kolvi {

// Held by the steps that save the key and settings for as long as they run:
// a keyring answers later, so without it a second press could start a
// second save (and what follows it) before the store itself is busy.
class ConnectionsModel::Saving {
public:
    explicit Saving(ConnectionsModel *model)
        : m_model(model)
    {
        if (m_model->m_saving++ == 0)
            m_model->busyUpdated();
    }
    ~Saving()
    {
        if (m_model && --m_model->m_saving == 0)
            m_model->busyUpdated();
    }
    Saving(const Saving &) = delete;
    Saving &operator=(const Saving &) = delete;

private:
    QPointer<ConnectionsModel> m_model;
};

void ConnectionsModel::setApiKey(const QString &key)
{
    if (key == m_apiKey)
        return;
    m_apiKey = key;
    Q_EMIT apiKeyChanged();
}

void ConnectionsModel::editSettings(const std::function<void(ConnectorSettings &)> &edit)
{
    if (!m_connections)
        return;
    ConnectorSettings settings = m_connections->settings();
    edit(settings);
    m_connections->setSettings(std::move(settings));
}

void ConnectionsModel::settingsEdited()
{
    const ConnectorSettings &settings = m_connections->settings();
    // Nothing picked from one connection's listing carries over to another.
    if (settings.granolaAccountID != m_granolaAccountSeen || settings.userID != m_userSeen) {
        m_granolaAccountSeen = settings.granolaAccountID;
        m_userSeen = settings.userID;
        resetGranolaPreview();
    }
    updateGranolaRows();
    Q_EMIT settingsChanged();
}

QString ConnectionsModel::userID() const
{
    return m_connections ? m_connections->settings().userID : QString();
}

void ConnectionsModel::setUserID(const QString &value)
{
    editSettings([&](ConnectorSettings &s) { s.userID = value; });
}

QString ConnectionsModel::calendarAuthConfig() const
{
    return m_connections ? m_connections->settings().calendarAuthConfig : QString();
}

void ConnectionsModel::setCalendarAuthConfig(const QString &value)
{
    editSettings([&](ConnectorSettings &s) { s.calendarAuthConfig = value; });
}

QString ConnectionsModel::calendarAccountID() const
{
    return m_connections ? m_connections->settings().calendarAccountID : QString();
}

void ConnectionsModel::setCalendarAccountID(const QString &value)
{
    editSettings([&](ConnectorSettings &s) { s.calendarAccountID = value; });
}

QString ConnectionsModel::calendarID() const
{
    return m_connections ? m_connections->settings().calendarID : QString();
}

void ConnectionsModel::setCalendarID(const QString &value)
{
    editSettings([&](ConnectorSettings &s) { s.calendarID = value; });
}

QString ConnectionsModel::granolaAuthConfig() const
{
    return m_connections ? m_connections->settings().granolaAuthConfig : QString();
}

void ConnectionsModel::setGranolaAuthConfig(const QString &value)
{
    editSettings([&](ConnectorSettings &s) { s.granolaAuthConfig = value; });
}

QString ConnectionsModel::granolaAccountID() const
{
    return m_connections ? m_connections->settings().granolaAccountID : QString();
}

void ConnectionsModel::setGranolaAccountID(const QString &value)
{
    editSettings([&](ConnectorSettings &s) { s.granolaAccountID = value; });
}

QString ConnectionsModel::keyNote()
{
    return platformText(PlatformText::ConnectorKeyNote);
}

QString ConnectionsModel::dashboardAddress()
{
    return QStringLiteral("https://platform.composio.dev");
}

void ConnectionsModel::saveSettings()
{
    if (!m_connections || busy())
        return;
    saveSteps();
}

QCoro::Task<> ConnectionsModel::saveSteps()
{
    QPointer<ConnectionsModel> self(this);
    const Saving saving(this);
    const QPointer<ConnectionStore> connections = m_connections;
    co_await connections->save(m_apiKey);
    // The typed key goes only when it was saved, so a failed save can be retried.
    if (self && connections && !connections->error())
        setApiKey({});
}

void ConnectionsModel::connectService(bool granola)
{
    if (m_connections && !busy())
        connectSteps(granola);
}

QCoro::Task<> ConnectionsModel::connectSteps(bool granola)
{
    QPointer<ConnectionsModel> self(this);
    const Saving saving(this);
    const QPointer<ConnectionStore> connections = m_connections;
    co_await connections->save(m_apiKey);
    // A failed save starts no connection and keeps the typed key.
    if (!connections || connections->error())
        co_return;
    if (self)
        setApiKey({});
    co_await connections->connect(granola);
}

void ConnectionsModel::checkConnection(bool granola)
{
    if (m_connections && !busy())
        checkSteps(granola);
}

QCoro::Task<> ConnectionsModel::checkSteps(bool granola)
{
    QPointer<ConnectionsModel> self(this);
    const Saving saving(this);
    const QPointer<ConnectionStore> connections = m_connections;
    co_await connections->save(m_apiKey);
    // The key goes whatever the save's outcome.
    if (self)
        setApiKey({});
    if (!connections || connections->error())
        co_return;
    co_await connections->check(granola);
}

} // namespace kolvi
