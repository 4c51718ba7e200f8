// The main of the test programs of views: the isolated test main with a GUI
// application (see IsolatedTestMain.h). Given as a source of the program, it
// takes the place of the support library's console main.

#include "IsolatedTestMain.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char **argv)
{
    // Views render with the software scene graph, as the export mode does.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return kolvi::testing::runIsolatedTests<QGuiApplication>(argc, argv);
}
