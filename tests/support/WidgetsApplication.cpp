// Gives the test program a QApplication (widgets, the tray) in place of the
// test main's QCoreApplication. Listed among a test program's own sources.

#include "TestApplication.h"

#include <QApplication>

std::unique_ptr<QCoreApplication> makeTestApplication(int &argc, char **argv)
{
    return std::make_unique<QApplication>(argc, argv);
}
