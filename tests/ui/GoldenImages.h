#pragma once

#include <QImage>
#include <QList>
#include <QString>
#include <QStringList>

#include <ostream>

namespace kolvi::testing {

// One golden picture: its file in tests/ui/golden and the gallery arguments
// that render it.
struct GoldenCase {
    QString file;
    QStringList arguments;
};

// Names the case in test output.
inline void PrintTo(const GoldenCase &c, std::ostream *os)
{
    *os << c.file.toStdString();
}

// The cases of golden/cases.txt. In an argument "&#32;" stands for a space and
// "&#10;" for a line feed.
QList<GoldenCase> goldenCases(const QString &listFile);

// How far two pictures are apart: the share of pixels whose colour differs by
// more than `channelTolerance` in any channel (1 when the sizes differ).
double differingShare(const QImage &expected, const QImage &actual, int channelTolerance);

} // namespace kolvi::testing
