// The theme's palette in both appearances, its live switch in a view, the
// brand mark's forms, the application's icon and the symbols.

#include "ApplicationIcon.h"
#include "FixedAppearanceSource.h"
#include "Icon.h"
#include "QmlModules.h"
#include "StripedKMark.h"
#include "Theme.h"

#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QSvgRenderer>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

using namespace kolvi;

namespace {

// A view made from QML text (after the QtQuick and Kolvi.Theme imports) in
// an engine whose theme follows `appearance`; none when it does not load.
std::unique_ptr<QObject> makeView(QQmlEngine &engine, AppearanceSource &appearance, const char *qml)
{
    useQmlModules(engine);
    Theme::useAppearance(engine, &appearance);
    QQmlComponent component(&engine);
    component.setData(QByteArray("import QtQuick\nimport Kolvi.Theme\n") + qml, QUrl());
    std::unique_ptr<QObject> view(component.create());
    if (!view)
        ADD_FAILURE() << component.errorString().toStdString();
    return view;
}

} // namespace

TEST(Theme, EveryColourHasItsLightAndDarkValue)
{
    struct Case {
        const char *name;
        QColor light;
        QColor dark;
    };
    const Case cases[] = {
        {"page", QColor(0xFF, 0xFF, 0xFF), QColor(0x16, 0x11, 0x0D)},
        {"band", QColor(0xFA, 0xFA, 0xFA), QColor(0x1D, 0x17, 0x12)},
        {"line", QColor(0xEC, 0xE8, 0xE5), QColor(0x2F, 0x27, 0x21)},
        {"ink", QColor(0x24, 0x17, 0x0F), QColor(0xF2, 0xEA, 0xE2)},
        {"onInk", QColor(0xFF, 0xFF, 0xFF), QColor(0x16, 0x11, 0x0D)},
        {"body", QColor(0x3A, 0x2C, 0x24), QColor(0xDD, 0xD1, 0xC6)},
        {"muted", QColor(0x6E, 0x60, 0x58), QColor(0xA8, 0x9A, 0x8F)},
        {"faint", QColor(0x9C, 0x8F, 0x87), QColor(0x7C, 0x6F, 0x66)},
        {"mark", QColor(0xE9, 0xC7, 0x92), QColor(0xC9, 0xA4, 0x6A)},
        {"markSoft", QColor(0xFB, 0xF1, 0xE1), QColor(0x33, 0x28, 0x1D)},
        {"amber", QColor(0xE8, 0xA3, 0x3D), QColor(0xE8, 0xA3, 0x3D)},
        {"rec", QColor(0xB8, 0x43, 0x2E), QColor(0xE0, 0x64, 0x4B)},
        {"ok", QColor(0x3E, 0x7A, 0x4F), QColor(0x6C, 0xB0, 0x7F)},
        {"navSelected", QColor(0xED, 0xEA, 0xE7), QColor(0x2A, 0x22, 0x1C)},
        {"checkboxBorder", QColor(0xC9, 0xBD, 0xB5), QColor(0x5A, 0x4D, 0x44)},
    };
    FixedAppearanceSource appearance(false);
    Theme theme(&appearance);
    // Read through the property names views bind to.
    for (const Case &c : cases) {
        appearance.setDark(false);
        EXPECT_EQ(theme.property(c.name).value<QColor>(), c.light) << c.name;
        appearance.setDark(true);
        EXPECT_EQ(theme.property(c.name).value<QColor>(), c.dark) << c.name;
    }
    EXPECT_EQ(Theme::swatches().size(), std::size(cases));
}

TEST(Theme, WithoutAnAppearanceSourceTheColoursAreLight)
{
    auto appearance = std::make_unique<FixedAppearanceSource>(true);
    Theme theme(appearance.get());
    EXPECT_TRUE(theme.dark());
    QSignalSpy changed(&theme, &Theme::darkChanged);
    appearance.reset();
    EXPECT_FALSE(theme.dark());
    EXPECT_EQ(theme.page(), QColor(0xFF, 0xFF, 0xFF));
    EXPECT_EQ(changed.count(), 1);
}

TEST(Theme, ViewsRepaintInTheNewAppearanceWithoutBeingRebuilt)
{
    FixedAppearanceSource appearance(false);
    QQmlEngine engine;
    const std::unique_ptr<QObject> view = makeView(engine, appearance, R"(
        Rectangle {
            color: Theme.band
            property color highlight: Theme.amber
            property font caption: Theme.eyebrowFont
        })");
    ASSERT_TRUE(view);

    EXPECT_EQ(view->property("color").value<QColor>(), QColor(0xFA, 0xFA, 0xFA));
    appearance.setDark(true);
    EXPECT_EQ(view->property("color").value<QColor>(), QColor(0x1D, 0x17, 0x12));
    EXPECT_EQ(view->property("highlight").value<QColor>(), QColor(0xE8, 0xA3, 0x3D));
    appearance.setDark(false);
    EXPECT_EQ(view->property("color").value<QColor>(), QColor(0xFA, 0xFA, 0xFA));

    const QFont caption = view->property("caption").value<QFont>();
    EXPECT_EQ(caption.family(), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(caption.pixelSize(), 11);
    EXPECT_NEAR(caption.letterSpacing(), 0.9, 1.0 / 64); // kept in 1/64 px
}

TEST(Theme, TheEyebrowShowsItsCaptionInCapitalsAsPlainText)
{
    FixedAppearanceSource appearance(false);
    QQmlEngine engine;
    const std::unique_ptr<QObject> eyebrow =
        makeView(engine, appearance, R"(Eyebrow { caption: "Library <b>ünd</b> more"; color: "red" })");
    ASSERT_TRUE(eyebrow);
    EXPECT_EQ(eyebrow->property("text").toString(), QStringLiteral("LIBRARY <B>ÜND</B> MORE"));
    EXPECT_EQ(eyebrow->property("textFormat").toInt(), 0); // Text.PlainText
}

TEST(StripedKMark, SmallMarksHaveThreeBarsAndLargeOnesSeven)
{
    struct Case {
        qreal size;
        std::size_t bars;
        QSizeF frame;
    };
    const Case cases[] = {
        {22, 3, {27.5, 22}},
        {39, 3, {48.75, 39}},
        {40, 7, {44, 40}},
        {120, 7, {132, 120}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(StripedKMark::bars(c.size).size(), c.bars) << c.size;
        EXPECT_EQ(StripedKMark::frame(c.size), c.frame) << c.size;
        StripedKMark item;
        item.setSize(c.size);
        EXPECT_EQ(QSizeF(item.implicitWidth(), item.implicitHeight()), c.frame) << c.size;
    }
}

TEST(StripedKMark, TheHighlightedMiddleBarIsShiftedRight)
{
    // Drawn at 100 px one unit is one pixel: sample inside and outside bars.
    struct Case {
        qreal size;
        QPoint highlight;   // inside the middle bar only
        QPoint line;        // inside an ordinary bar
        QPoint empty;       // left of the middle bar, between bars
    };
    const Case cases[] = {
        // full: the middle bar spans x 20..100 at y 46..54, past the others (to 88.2)
        {100, {95, 50}, {50, 14}, {15, 50}},
        // compact at 30 px (u = 0.3): the middle bar spans x 10.2..36.6 at y 11.4..18.6
        {30, {33, 15}, {15, 5}, {9, 15}},
    };
    for (const Case &c : cases) {
        const QSizeF frame = StripedKMark::frame(c.size);
        QImage image(frame.toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        StripedKMark::draw(painter, QRectF(QPointF(0, 0), frame), Qt::black, Qt::red);
        painter.end();
        EXPECT_EQ(image.pixelColor(c.highlight), QColor(Qt::red)) << c.size;
        EXPECT_EQ(image.pixelColor(c.line), QColor(Qt::black)) << c.size;
        EXPECT_EQ(image.pixelColor(c.empty), QColor(Qt::white)) << c.size;
    }
}

namespace {

QImage transparentImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// How far two pictures of one size are apart, allowing for edges that
// anti-aliasing of curves puts a pixel aside: for each pixel of `a`, the
// largest difference of any channel (alpha included) to the closest of the
// pixels of `b` around it; the largest of these.
int largestDifference(const QImage &a, const QImage &b)
{
    auto difference = [](QRgb p, QRgb q) {
        return std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                         std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
    };
    int largest = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            int closest = 255;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (b.valid(x + dx, y + dy))
                        closest = std::min(closest, difference(a.pixel(x, y), b.pixel(x + dx, y + dy)));
            largest = std::max(largest, closest);
        }
    return largest;
}

} // namespace

TEST(ApplicationIcon, IsTheCompactBrandMarkCentredOnItsSquare)
{
    // The icon's mark is 72 px high in its 128 px box, on the first run's
    // brand panel colour in a square rounded by 26 px with 8 px around it;
    // the symbolic icon's is 14 px high in 16, one grey. Both have the
    // bars' extent centred both ways.
    struct Case {
        QString file;
        qreal box;
        qreal markHeight;
        QColor lines, highlight;
        bool square;
    };
    const Case cases[] = {
        {applicationIconPath(), 128, 72, QColor(0xF4ECE4), QColor(0xE8A33D), true},
        {QStringLiteral(KOLVI_SOURCE_DIR "/desktop/icons/org.kolvi.Kolvi-symbolic.svg"), 16, 14, QColor(0xBEBEBE),
         QColor(0xBEBEBE), false},
    };
    constexpr int pixels = 512;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        QSvgRenderer svg(c.file);
        ASSERT_TRUE(svg.isValid());
        EXPECT_EQ(svg.viewBoxF(), QRectF(0, 0, c.box, c.box));
        QImage drawn = transparentImage(pixels);
        QPainter onDrawn(&drawn);
        svg.render(&onDrawn);
        onDrawn.end();

        QImage expected = transparentImage(pixels);
        QPainter painter(&expected);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(pixels / c.box, pixels / c.box);
        if (c.square) {
            QPainterPath square;
            square.addRoundedRect(QRectF(8, 8, 112, 112), 26, 26);
            painter.fillPath(square, QColor(0x24170F));
        }
        // The three bars of the small mark (whatever the icon's size), which
        // reach from 21.4 to 122 across and 8 to 92 down, in hundredths of
        // the mark's height.
        const qreal u = c.markHeight / 100;
        const QPointF origin(c.box / 2 - (21.4 + 122) / 2 * u, c.box / 2 - (8 + 92) / 2 * u);
        for (const StripedKMark::Bar &bar : StripedKMark::bars(1)) {
            QPainterPath path;
            path.addRoundedRect(QRectF(origin + QPointF(bar.x, bar.y) * u, QSizeF(bar.w, bar.h) * u), bar.h * u / 2,
                                bar.h * u / 2);
            painter.fillPath(path, bar.isHighlight ? c.highlight : c.lines);
        }
        painter.end();
        // The SVG renderer rounds corners a little differently (up to about
        // 80 here); a bar half an icon pixel out differs by far more.
        EXPECT_LE(largestDifference(drawn, expected), 128);
    }
}

TEST(ApplicationIcon, WithoutAThemeIconTheBuiltInCopyIsUsed)
{
    const QIcon icon = applicationIcon(QStringLiteral("org.kolvi.NotInAnyTheme"));
    ASSERT_FALSE(icon.isNull());
    const QImage shown = icon.pixmap(128, 128).toImage();
    // The dark square in the middle, nothing in the corners.
    EXPECT_EQ(shown.pixelColor(64, 20), QColor(0x24170F));
    EXPECT_EQ(shown.pixelColor(2, 2).alpha(), 0);
}

TEST(Icon, EverySymbolTheViewsNameIsDrawnInTheGivenColour)
{
    const QStringList used = {
        QStringLiteral("exclamationmark.triangle"), QStringLiteral("exclamationmark.triangle.fill"),
        QStringLiteral("exclamationmark.circle"), QStringLiteral("list.bullet.rectangle"),
        QStringLiteral("trash"), QStringLiteral("record.circle"), QStringLiteral("record.circle.fill"),
        QStringLiteral("checkmark"), QStringLiteral("checkmark.circle.fill"), QStringLiteral("xmark"),
        QStringLiteral("chevron.left"), QStringLiteral("ellipsis"), QStringLiteral("pause.fill"),
        QStringLiteral("play.fill"), QStringLiteral("pencil"), QStringLiteral("magnifyingglass"),
        QStringLiteral("clock.arrow.circlepath"), QStringLiteral("speaker.slash"), QStringLiteral("speaker.wave.2"),
        QStringLiteral("mic"), QStringLiteral("tortoise"), QStringLiteral("calendar"), QStringLiteral("cpu"),
        QStringLiteral("internaldrive"), QStringLiteral("arrow.down.circle"), QStringLiteral("sidebar.right"),
    };
    const QColor tint(0xB8, 0x43, 0x2E);
    for (const QString &name : used) {
        QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        ASSERT_TRUE(Icon::draw(painter, name, QRectF(0, 0, 48, 48), tint)) << name.toStdString();
        painter.end();
        // Something is drawn, and every fully covered pixel has the tint.
        int covered = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QColor pixel = image.pixelColor(x, y);
                if (pixel.alpha() == 255) {
                    ++covered;
                    EXPECT_EQ(pixel, tint) << name.toStdString() << " at " << x << "," << y;
                }
            }
        EXPECT_GT(covered, 20) << name.toStdString();
    }
}

TEST(Icon, AnUnknownNameDrawsNothing)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    EXPECT_FALSE(Icon::draw(painter, QStringLiteral("no.such.symbol"), QRectF(0, 0, 16, 16), Qt::black));
    painter.end();
    EXPECT_EQ(image.pixelColor(8, 8).alpha(), 0);
    Icon item;
    item.setName(QStringLiteral("no.such.symbol"));
    EXPECT_FALSE(item.valid());
    item.setName(QStringLiteral("trash"));
    EXPECT_TRUE(item.valid());
}
