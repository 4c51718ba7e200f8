#pragma once

#include "ViewModelFixture.h"

#include "store/UndoManager.h"

namespace kolvi::testing {

// A store over three saved meetings, "A", "B" and "C" (C newest), and the
// window's undo manager, for the deletion views' models.
class ThreeMeetingsFixture : public ViewModelFixture {
protected:
    void SetUp() override
    {
        a = saved(QStringLiteral("A"), 700'000'000.0);
        b = saved(QStringLiteral("B"), 700'000'100.0);
        c = saved(QStringLiteral("C"), 700'000'200.0);
        ViewModelFixture::SetUp();
    }

    Meeting a{QString()}, b{QString()}, c{QString()};
    UndoManager undo;
};

} // namespace kolvi::testing
