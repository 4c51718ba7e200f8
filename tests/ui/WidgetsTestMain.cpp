// The main of the test programs of the tray: the isolated test main with a
// widgets application, which the tray needs (see IsolatedTestMain.h). Given
// as a source of the program, it takes the place of the support library's
// console main.

#include "IsolatedTestMain.h"

#include <QApplication>

int main(int argc, char **argv)
{
    return kolvi::testing::runIsolatedTests<QApplication>(argc, argv);
}
