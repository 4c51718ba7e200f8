#pragma once

#include "QuitPrompt.h"

namespace kolvi {

// The quit prompt as a warning message box of its own (needs QApplication):
// "Keep app open" is the first button and the default, "Retry saving and
// quit" the second. It is shown without a nested event loop.
class DialogQuitPrompt final : public QuitPrompt {
public:
    QCoro::Task<Choice> ask() override;
};

} // namespace kolvi
