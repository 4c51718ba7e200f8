#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QSizeF>
#include <QtQml/qqmlregistration.h>

#include <span>

class QPainter;

namespace kolvi {

// The brand mark: a letter shape of horizontal bars with fully rounded ends,
// the middle bar in the highlight colour and shifted to the right. Marks below
// 40 px high are drawn with three thick bars, larger ones with seven thin bars.
// The item sizes itself from `size` (its height).
class StripedKMark : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(qreal size READ size WRITE setSize NOTIFY sizeChanged)
    Q_PROPERTY(QColor lines READ lines WRITE setLines NOTIFY linesChanged)
    Q_PROPERTY(QColor highlight READ highlight WRITE setHighlight NOTIFY highlightChanged)

public:
    // One bar, in hundredths of the mark's height.
    struct Bar {
        qreal x;
        qreal y;
        qreal w;
        qreal h;
        bool isHighlight;
    };

    // The bars of a mark `size` high, in drawing order.
    static std::span<const Bar> bars(qreal size);
    // The mark's frame: `size` high, 1.1 × size wide from 40 up, 1.25 × size
    // below (room for the shifted middle bar of the compact form).
    static QSizeF frame(qreal size);
    // Draws the mark into `frame` (its height sets the unit); shared by the
    // view and by pictures drawn outside Qt Quick.
    static void draw(QPainter &painter, const QRectF &frame, const QColor &lines, const QColor &highlight);

    explicit StripedKMark(QQuickItem *parent = nullptr);

    qreal size() const { return m_size; }
    void setSize(qreal size);
    QColor lines() const { return m_lines; }
    void setLines(const QColor &lines);
    QColor highlight() const { return m_highlight; }
    void setHighlight(const QColor &highlight);

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void sizeChanged();
    void linesChanged();
    void highlightChanged();

private:
    qreal m_size = 22;
    QColor m_lines = Qt::black;
    QColor m_highlight = QColor::fromRgb(0xE8A33D);
};

} // namespace kolvi
