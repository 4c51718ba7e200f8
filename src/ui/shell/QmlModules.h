#pragma once

class QQmlEngine;

namespace kolvi {

// Registers the application's QML modules (Kolvi.Theme, Kolvi.Shell,
// Kolvi.Sidebar, Kolvi.Commands, Kolvi.Text) and the
// state objects' types the views name, once per process, and lets `engine`
// find the modules. Every engine that loads a view calls it first.
void useQmlModules(QQmlEngine &engine);

} // namespace kolvi
