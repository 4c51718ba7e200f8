/*
 * Paints the tray icon as vector shapes and chooses between that drawing and the desktop theme's
 * icon. trayIcon() asks the theme by name and otherwise wraps a TrayIconEngine in a QIcon;
 * pixmap() only prepares a clear canvas and hands over to paint(). There box() fits the picture's
 * area into the rectangle, and the draw functions take their measures from that area's height.
 * Only the idle bars use the ink colour; the dot and the triangle have fixed ones.
 */
#include "tray/TrayIconEngine.h"

#include <QGuiApplication>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace kolvi {
namespace {

constexpr double boxWidth = 20.0;
constexpr double boxHeight = 16.0;
const QColor recordRed(0xe5, 0x48, 0x4d);
const QColor warningAmber(0xf2, 0xa5, 0x1a);

// The largest 20 × 16 box that fits the rectangle, centred in it.
QRectF box(const QRectF &rect)
{
    // The tighter side decides: 22 × 22 gives min(22, 17.6) and so a box of 22 × 17.6, while 48 ×
    // 16 gives 20 × 16.
    const double height = std::min(rect.height(), rect.width() * boxHeight / boxWidth);
    const double width = height * boxWidth / boxHeight;
    return QRectF(rect.center().x() - width / 2, rect.center().y() - height / 2, width, height);
}

void drawBars(QPainter &painter, const QRectF &area, const QColor &ink)
{
    painter.setBrush(ink);
    for (const QRectF &bar : TrayIconEngine::bars(area.height())) {
        const QRectF placed = bar.translated(area.topLeft());
        painter.drawRoundedRect(placed, placed.height() / 2, placed.height() / 2);
    }
}

// A filled dot, centred in the box, 3/4 of its height across.
void drawDot(QPainter &painter, const QRectF &area)
{
    const double diameter = area.height() * 0.75;
    painter.setBrush(recordRed);
    painter.drawEllipse(QRectF(area.center().x() - diameter / 2, area.center().y() - diameter / 2, diameter, diameter));
}

// A triangle with an exclamation mark cut out of it, filling the box height.
void drawWarning(QPainter &painter, const QRectF &area)
{
    const double h = area.height();
    const double cx = area.center().x();
    const double top = area.top();
    QPainterPath triangle;
    triangle.moveTo(cx, top);
    // The base is 1.16 h wide and the box 1.25 h, so the triangle stays inside: 18.56 of 20 at a
    // height of 16.
    triangle.lineTo(cx + h * 0.58, top + h);
    triangle.lineTo(cx - h * 0.58, top + h);
    triangle.closeSubpath();
    QPainterPath mark;
    mark.addRoundedRect(QRectF(cx - h * 0.06, top + h * 0.3, h * 0.12, h * 0.38), h * 0.06, h * 0.06);
    mark.addEllipse(QRectF(cx - h * 0.07, top + h * 0.76, h * 0.14, h * 0.14));
    painter.setBrush(warningAmber);
    // Subtracting leaves a real hole, so the panel shows through the mark.
    painter.drawPath(triangle.subtracted(mark));
}

} // namespace

TrayIconEngine::TrayIconEngine(TrayIconState state, QColor ink)
    : m_state(state)
    , m_ink(ink)
{
}

QList<QRectF> TrayIconEngine::bars(double height)
{
    // The box is 125 u wide. At height 16, u is 0.16 and the middle bar runs from 5.44 to 19.52 of
    // 20; the bars lie 6 u apart.
    const double u = height / 100;
    return {QRectF(21.4 * u, 8 * u, 57.2 * u, 24 * u), QRectF(34 * u, 38 * u, 88 * u, 24 * u),
            QRectF(21.4 * u, 68 * u, 57.2 * u, 24 * u)};
}

void TrayIconEngine::paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State)
{
    // The painter belongs to the caller, so the pen, hint and opacity set here are undone at the
    // end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(Qt::NoPen);
    if (mode == QIcon::Disabled)
        painter->setOpacity(0.5);
    const QRectF area = box(rect);
    switch (m_state) {
    case TrayIconState::Idle:
        drawBars(*painter, area, m_ink);
        break;
    case TrayIconState::Recording:
        drawDot(*painter, area);
        break;
    case TrayIconState::CallMissing:
        drawWarning(*painter, area);
        break;
    }
    painter->restore();
}

QPixmap TrayIconEngine::pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state)
{
    QPixmap pixmap(size);
    // A new pixmap holds undefined pixels until it is filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRect(QPoint(0, 0), size), mode, state);
    return pixmap;
}

QIconEngine *TrayIconEngine::clone() const
{
    return new TrayIconEngine(m_state, m_ink);
}

// The sizes trays commonly ask for; any other size is drawn as well.
QList<QSize> TrayIconEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    return {QSize(16, 16), QSize(22, 22), QSize(24, 24), QSize(32, 32), QSize(48, 48), QSize(64, 64)};
}

QString TrayIconEngine::key() const
{
    return QStringLiteral("KolviTrayIconEngine");
}

QString trayIconName(TrayIconState state)
{
    switch (state) {
    case TrayIconState::Idle:
        return QStringLiteral("kolvi-tray-symbolic");
    case TrayIconState::Recording:
        return QStringLiteral("kolvi-tray-recording-symbolic");
    case TrayIconState::CallMissing:
        return QStringLiteral("kolvi-tray-warning-symbolic");
    }
    // Reached only with a value outside the three enumerators.
    return {};
}

QIcon trayIcon(TrayIconState state)
{
    const QString name = trayIconName(state);
    // Checked first because fromTheme() gives an empty icon for an unknown name, not the drawing.
    if (QIcon::hasThemeIcon(name))
        return QIcon::fromTheme(name);
    return QIcon(new TrayIconEngine(state));
}

} // namespace kolvi
