// The main of the journey tests: the isolated test main (see
// IsolatedTestMain.h) with a widgets application, as the program runs (its
// dialogs are widgets), and the software scene graph of the views' tests.

#include "IsolatedTestMain.h"

#include <QApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

int main(int argc, char **argv)
{
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return kolvi::testing::runIsolatedTests<QApplication>(argc, argv);
}
