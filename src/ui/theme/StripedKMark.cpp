/*
 * Draws the mark from two fixed tables of bars on a grid 100 units high. The height alone picks
 * the table, the width of the frame and the scale, so bars(), frame() and draw() must agree on the
 * same threshold. The item keeps its implicit size in step with its size property and paints
 * through the static draw().
 */
#include "StripedKMark.h"

#include <QPainter>
#include <QPainterPath>

#include <array>

namespace kolvi {

namespace {

constexpr qreal fullFrom = 40;

// The outer bars are centred on x = 50. The middle one ends at 34 + 88 = 122, which is why the
// compact frame is 125 units wide.
constexpr std::array<StripedKMark::Bar, 3> compact{{
    {21.4, 8, 57.2, 24, false},
    {34, 38, 88, 24, true},
    {21.4, 68, 57.2, 24, false},
}};

// Here the middle bar ends at 20 + 80 = 100, within a frame of 110 units.
constexpr std::array<StripedKMark::Bar, 7> full{{
    {32.6, 10, 34.8, 8, false},
    {18, 22, 64, 8, false},
    {11.8, 34, 76.4, 8, false},
    {20, 46, 80, 8, true},
    {11.8, 58, 76.4, 8, false},
    {18, 70, 64, 8, false},
    {32.6, 82, 34.8, 8, false},
}};

} // namespace

std::span<const StripedKMark::Bar> StripedKMark::bars(qreal size)
{
    // Exactly 40 takes the full form. Both tables are static, so the returned span never dangles.
    if (size < fullFrom)
        return compact;
    return full;
}

QSizeF StripedKMark::frame(qreal size)
{
    // A size of 22 gives 27.5 by 22; a size of 40 gives 44 by 40.
    return {size * (size < fullFrom ? 1.25 : 1.1), size};
}

void StripedKMark::draw(QPainter &painter, const QRectF &frame, const QColor &lines, const QColor &highlight)
{
    // At a height of 22 a unit is 0.22, so a compact bar 24 units high becomes 5.28 high with end
    // radii of 2.64.
    const qreal u = frame.height() / 100;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const Bar &bar : bars(frame.height())) {
        const QRectF rect(frame.x() + bar.x * u, frame.y() + bar.y * u, bar.w * u, bar.h * u);
        QPainterPath path;
        path.addRoundedRect(rect, rect.height() / 2, rect.height() / 2);
        painter.fillPath(path, bar.isHighlight ? highlight : lines);
    }
    painter.restore();
}

StripedKMark::StripedKMark(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    const QSizeF f = frame(m_size);
    setImplicitSize(f.width(), f.height());
    // The mark says nothing to assistive technology; the name beside it does.
    setActiveFocusOnTab(false);
}

void StripedKMark::setSize(qreal size)
{
    if (qFuzzyCompare(m_size, size))
        return;
    m_size = size;
    // Computed afresh because crossing the threshold changes the proportions as well as the scale.
    const QSizeF f = frame(size);
    setImplicitSize(f.width(), f.height());
    update();
    Q_EMIT sizeChanged();
}

void StripedKMark::setLines(const QColor &lines)
{
    if (m_lines == lines)
        return;
    m_lines = lines;
    update();
    Q_EMIT linesChanged();
}

void StripedKMark::setHighlight(const QColor &highlight)
{
    if (m_highlight == highlight)
        return;
    m_highlight = highlight;
    update();
    Q_EMIT highlightChanged();
}

void StripedKMark::paint(QPainter *painter)
{
    // The bars follow `size`; a frame stretched by its container does not
    // distort them.
    const QSizeF f = frame(m_size);
    // Centres the frame: an item 60 wide with size 22 puts it at x = (60 - 27.5) / 2 = 16.25. In a
    // smaller item the offset turns negative.
    const QRectF area((width() - f.width()) / 2, (height() - f.height()) / 2, f.width(), f.height());
    draw(*painter, area, m_lines, m_highlight);
}

} // namespace kolvi
