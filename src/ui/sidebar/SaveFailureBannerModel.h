#pragma once

#include <QObject>
#include <QString>

namespace kolvi {

class MeetingStore;

// The strip that stays above the page while meetings could not be saved:
// how many are unsaved, the selected meeting's save error, and a retry. It
// follows the store's save failures and selection and has no state of its
// own.
class SaveFailureBannerModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString headline READ headline NOTIFY changed)
    Q_PROPERTY(QString advice READ advice CONSTANT)
    // The selected meeting's save error; empty when it has none.
    Q_PROPERTY(QString detail READ detail NOTIFY changed)
    Q_PROPERTY(bool hasDetail READ hasDetail NOTIFY changed)

public:
    explicit SaveFailureBannerModel(MeetingStore &store, QObject *parent = nullptr);

    bool visible() const;
    QString headline() const;
    static QString advice();
    QString detail() const;
    bool hasDetail() const;

    // Saves every unsaved meeting again; the banner goes once none is left.
    Q_INVOKABLE void retry();

Q_SIGNALS:
    void changed();

private:
    MeetingStore &m_store;
};

} // namespace kolvi
