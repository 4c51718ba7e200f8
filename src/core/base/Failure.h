#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

namespace kolvi {

// Base of every error the application reports to a person. The message is a
// complete English sentence (or ends in ": " followed by an underlying
// failure's message) and is what the user sees.
class Failure : public std::exception {
public:
    explicit Failure(QString message);

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

protected:
    void setMessage(QString message);

private:
    QString m_message;
    QByteArray m_utf8;
};

} // namespace kolvi
