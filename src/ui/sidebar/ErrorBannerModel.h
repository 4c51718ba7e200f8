#pragma once

#include <QObject>
#include <QString>

namespace kolvi {

class MeetingStore;

// The strip that shows the store's error text above the page. It shows
// exactly while the store holds an error, an empty text included, and its
// dismissal clears that error.
class ErrorBannerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString message READ message NOTIFY changed)

public:
    explicit ErrorBannerModel(MeetingStore &store, QObject *parent = nullptr);

    bool visible() const;
    QString message() const;

    Q_INVOKABLE void dismiss();

Q_SIGNALS:
    void changed();

private:
    MeetingStore &m_store;
};

} // namespace kolvi
