#pragma once

#include <QColor>
#include <QIconEngine>

namespace kolvi {

// What the tray icon shows: the three bars of the brand mark while idle, a
// record dot while recording, a warning triangle while recording without
// hearing the call.
enum class TrayIconState { Idle, Recording, CallMissing };

// Draws the tray icon in code at whatever size the tray asks for, so it stays
// sharp on every panel and scale. The picture is laid out in a 20 × 16 box
// (u = box height / 100) centred in the requested rectangle; the bars are the
// compact brand mark's, fully rounded.
class TrayIconEngine : public QIconEngine {
public:
    explicit TrayIconEngine(TrayIconState state, QColor ink = QColor(0x6b, 0x6b, 0x6b));

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override;
    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override;
    QIconEngine *clone() const override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    QString key() const override;

    // The three bars of the idle mark in a rectangle of the given height whose
    // top left is the origin, as the drawing uses them (for its tests).
    static QList<QRectF> bars(double height);

private:
    TrayIconState m_state;
    QColor m_ink;
};

// The icon for a state: the desktop's symbolic icon of that name when its
// theme has one (the desktop then tints it for its panel), else the icon
// drawn by TrayIconEngine.

QIcon trayIcon(TrayIconState state);

// The symbolic theme icon names of the three states, installed into hicolor.
QString trayIconName(TrayIconState state);

} // namespace kolvi
