#pragma once

#include <QObject>

namespace kolvi {

// Whether the desktop asks for the dark appearance. `dark` is false (light)
// whenever the desktop says nothing or prefers light; a change is announced
// with darkChanged(). Lives on the main thread.
class AppearanceSource : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ dark NOTIFY darkChanged)

public:
    using QObject::QObject;
    ~AppearanceSource() override;

    virtual bool dark() const = 0;

Q_SIGNALS:
    void darkChanged();
};

} // namespace kolvi
