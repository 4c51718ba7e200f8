#pragma once

#include <QCoreApplication>

#include <memory>

// The application object of a test program. The test main makes a
// QCoreApplication; a program that needs widgets (the tray) links
// WidgetsApplication.cpp, whose definition takes the place of that one.
std::unique_ptr<QCoreApplication> makeTestApplication(int &argc, char **argv);
