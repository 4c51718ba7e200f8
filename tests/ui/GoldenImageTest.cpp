// Pictures of views rendered by kolvi-gallery against the golden images in
// tests/ui/golden (regenerated with scripts/update-golden). Small differences
// of anti-aliasing pass; a moved, recoloured or missing element does not.

#include "GoldenImages.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace kolvi::testing;

namespace {

// A pixel counts as different beyond this much in a channel, and a picture
// passes while at most this share of its pixels differ.
constexpr int channelTolerance = 24;
constexpr double differingAllowed = 0.002;

class GoldenImage : public ::testing::TestWithParam<GoldenCase> {};

std::string caseName(const ::testing::TestParamInfo<GoldenCase> &info)
{
    QString name = info.param.file;
    name.chop(4);
    for (QChar &c : name)
        if (!c.isLetterOrNumber())
            c = u'_';
    return name.toStdString();
}

} // namespace

TEST_P(GoldenImage, MatchesTheRenderedView)
{
    const GoldenCase &c = GetParam();
    QTemporaryDir temp;
    const QString actualPath = temp.path() + u'/' + c.file;
    QProcess gallery;
    gallery.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gallery.start(QStringLiteral(KOLVI_GALLERY), QStringList(c.arguments) << QStringLiteral("--out") << actualPath);
    ASSERT_TRUE(gallery.waitForFinished(120'000));
    ASSERT_EQ(gallery.exitCode(), 0) << c.file.toStdString();

    const QImage expected(QStringLiteral(KOLVI_GOLDEN_DIR "/") + c.file);
    const QImage actual(actualPath);
    ASSERT_FALSE(expected.isNull()) << "no golden image " << c.file.toStdString() << ": run scripts/update-golden";
    ASSERT_EQ(actual.size(), expected.size()) << c.file.toStdString();
    const double share = differingShare(expected, actual, channelTolerance);
    if (share > differingAllowed) {
        // Keep the picture for a look at what changed.
        const QString kept = QDir::current().absoluteFilePath(QStringLiteral("golden-actual-") + c.file);
        QFile::remove(kept);
        QFile::copy(actualPath, kept);
        ADD_FAILURE() << c.file.toStdString() << ": " << share * 100 << "% of the pixels differ; the rendering is in "
                      << kept.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Views, GoldenImage,
                         ::testing::ValuesIn(goldenCases(QStringLiteral(KOLVI_GOLDEN_DIR "/cases.txt"))), caseName);

TEST(GoldenImageComparison, ToleratesAntiAliasingButNotAMovedElement)
{
    QImage base(100, 100, QImage::Format_ARGB32);
    base.fill(Qt::white);
    QImage shaded = base;
    for (int x = 0; x < 100; ++x)
        shaded.setPixelColor(x, 50, QColor(0xF0, 0xF0, 0xF0)); // a faint seam
    QImage moved = base;
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x)
            moved.setPixelColor(x, y, Qt::black);
    QImage smaller = base.copy(0, 0, 99, 100);

    EXPECT_EQ(differingShare(base, base, channelTolerance), 0.0);
    EXPECT_EQ(differingShare(base, shaded, channelTolerance), 0.0);
    EXPECT_GT(differingShare(base, moved, channelTolerance), differingAllowed);
    EXPECT_EQ(differingShare(base, smaller, channelTolerance), 1.0);
}
