#pragma once

#include <QStringList>

#include <concepts>

#include <memory>

namespace kolvi {

class AppearanceSource;

// Prepares the process for the UI export mode when the launch arguments ask
// for it ("--export-ui" present); otherwise does nothing. Must run before the
// application object exists:
//  - the offscreen platform, unless QT_QPA_PLATFORM is already set;
//  - the software scene graph, so pictures need no GPU and stay the same;
//  - QT_SCALE_FACTOR=2 when the first "--export-scale" has a value that is a
//    number of 2 or more (the whole text must be a number), which renders the
//    1280 × 820 window as 2560 × 1640 pixels;
//  - the Basic controls style, and the pinned font (Theme's DejaVu family).
// `arguments` is the raw launch argument list, element 0 the executable.
void prepareExportEnvironment(const QStringList &arguments);

// The same for the launch arguments as main() holds them (any type whose
// list() gives the raw argument list, element 0 the executable).
template <class Arguments>
    requires requires(const Arguments &a) { { a.list() } -> std::convertible_to<QStringList>; }
void prepareExportEnvironment(const Arguments &arguments)
{
    prepareExportEnvironment(QStringList(arguments.list()));
}

// The appearance the application follows: in the export mode ("--export-ui"
// present) with an element after the first "--appearance", that appearance,
// fixed: dark exactly when the element is "dark", light for anything else;
// otherwise the desktop's setting (the settings portal on the session bus).
std::unique_ptr<AppearanceSource> appearanceSource(const QStringList &arguments);

// The export scale the arguments ask for: 2 for a first "--export-scale"
// whose value reads as a number of at least 2, else 1.
int exportScale(const QStringList &arguments);

} // namespace kolvi
