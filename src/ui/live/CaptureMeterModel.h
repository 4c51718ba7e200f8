#pragma once

#include "audio/CaptureLevels.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace kolvi {

// One meter of the capture band, over the recording's levels: the
// microphone or the call. It follows only its own channel's signal, so a
// level report redraws the meter's bar and nothing else.
class CaptureMeterModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kolvi::CaptureLevels *levels READ levels WRITE setLevels NOTIFY levelsChanged)
    // The call's meter instead of the microphone's.
    Q_PROPERTY(bool call READ call WRITE setCall NOTIFY levelsChanged)
    // The call meter without call audio has no level.
    Q_PROPERTY(bool available READ available NOTIFY changed)
    Q_PROPERTY(double fillWidth READ fillWidth NOTIFY changed)
    Q_PROPERTY(bool heard READ heard NOTIFY changed)
    Q_PROPERTY(QString accessibleValue READ accessibleValue NOTIFY changed)

public:
    explicit CaptureMeterModel(QObject *parent = nullptr);

    CaptureLevels *levels() const { return m_levels; }
    void setLevels(CaptureLevels *levels);
    bool call() const { return m_call; }
    void setCall(bool call);

    bool available() const;
    float level() const;
    double fillWidth() const;
    bool heard() const;
    QString accessibleValue() const;

Q_SIGNALS:
    void levelsChanged();
    void changed();

private:
    void follow();

    QPointer<CaptureLevels> m_levels;
    bool m_call = false;
    QMetaObject::Connection m_channel;
};

} // namespace kolvi
