#pragma once

#include "AppearanceSource.h"

namespace kolvi {

// An appearance that only changes when told to: the forced appearance of the
// export mode ("--appearance"), and the desktop in tests.
class FixedAppearanceSource : public AppearanceSource {
    Q_OBJECT

public:
    explicit FixedAppearanceSource(bool dark, QObject *parent = nullptr);

    bool dark() const override { return m_dark; }
    void setDark(bool dark);

private:
    bool m_dark;
};

} // namespace kolvi
