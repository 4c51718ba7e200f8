/*
 * Reads the list of golden cases and measures how far a rendered picture is from its golden image.
 * Each line of the list becomes a file name with the arguments that render it. The comparison
 * returns only a share of pixels, leaving the caller to decide how much passes.
 */
#include "GoldenImages.h"

#include <QFile>

#include <cstdlib>

namespace kolvi::testing {

QList<GoldenCase> goldenCases(const QString &listFile)
{
    QList<GoldenCase> cases;
    QFile file(listFile);
    // A list that can't be opened gives no cases, just as an empty one does.
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return cases;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        QStringList words = line.split(u' ', Qt::SkipEmptyParts);
        // The line is trimmed and not empty, so there is a first word to take.
        GoldenCase c{words.takeFirst(), {}};
        // Decoded only after the split, so "a&#32;b" stays one argument and becomes "a b".
        for (QString &word : words)
            c.arguments.append(word.replace(QStringLiteral("&#32;"), QStringLiteral(" "))
                                   .replace(QStringLiteral("&#10;"), QStringLiteral("\n")));
        cases.append(c);
    }
    return cases;
}

double differingShare(const QImage &expected, const QImage &actual, int channelTolerance)
{
    // Two null images have equal sizes, and without the second check the division below would be 0
    // by 0.
    if (expected.size() != actual.size() || expected.isNull())
        return 1.0;
    const QImage a = expected.convertToFormat(QImage::Format_ARGB32);
    const QImage b = actual.convertToFormat(QImage::Format_ARGB32);
    qint64 differing = 0;
    for (int y = 0; y < a.height(); ++y) {
        const auto *lineA = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const auto *lineB = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = lineA[x];
            const QRgb q = lineB[x];
            // A pixel counts once however many channels differ: white against 0xF0 grey is 15
            // apart and passes a tolerance of 24.
            if (std::abs(qRed(p) - qRed(q)) > channelTolerance || std::abs(qGreen(p) - qGreen(q)) > channelTolerance
                || std::abs(qBlue(p) - qBlue(q)) > channelTolerance
                || std::abs(qAlpha(p) - qAlpha(q)) > channelTolerance)
                ++differing;
        }
    }
    return double(differing) / (double(a.width()) * a.height());
}

} // namespace kolvi::testing
