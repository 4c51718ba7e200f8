#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kolvi {

// The connector settings and the saved calendar snapshot: the files
// "connections.json" and "calendar.json" in the application's folder, or in
// the folder given. Lives on the main thread. It never throws: when its folder
// cannot be made or a file cannot be read, it leaves the files as they are and
// says so in error().
class ConnectionStore : public QObject {
    Q_OBJECT

public:
    // `root` is the folder to use; without one, the application's folder.
    explicit ConnectionStore(std::optional<QString> root, QObject *parent = nullptr);

    // The folder holding the files; empty when none could be had.
    const QString &folder() const { return m_folder; }

    const std::optional<QString> &error() const { return m_error; }
    const std::optional<QString> &message() const { return m_message; }

    static inline const QString settingsFileName = QStringLiteral("connections.json");
    static inline const QString calendarFileName = QStringLiteral("calendar.json");

Q_SIGNALS:
    void errorChanged();
    void messageChanged();

private:
    void setError(std::optional<QString> error);

    QString m_folder;
    std::optional<QString> m_error;
    std::optional<QString> m_message;
};

} // namespace kolvi
