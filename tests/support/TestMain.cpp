// The main of every test program (see IsolatedTestMain.h); tests of views
// use GuiTestMain.cpp instead.

#include "IsolatedTestMain.h"

#include <QCoreApplication>

int main(int argc, char **argv)
{
    return kolvi::testing::runIsolatedTests<QCoreApplication>(argc, argv);
}
