/*
 * Draws single-colour SVG symbols from the program's resources in any colour. paint() centres a
 * square and hands it to the static draw(), which gets a parsed symbol from a cache shared by all
 * icons, renders it on a layer and tints that layer. Callers outside Qt Quick can use draw() with
 * their own painter.
 */
#include "Icon.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QImage>
#include <QLoggingCategory>
#include <QPainter>
#include <QSet>
#include <QSvgRenderer>

#include <memory>

namespace kolvi {

namespace {

const QString folder = QStringLiteral(":/Kolvi/Theme/icons");

// Parsed symbols, kept for the life of the process (there are a few dozen).
QSvgRenderer *renderer(const QString &name)
{
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    static QSet<QString> reported;
    // The cache keeps ownership and never drops an entry, so the plain pointer stays valid for
    // callers.
    if (const auto found = cache.constFind(name); found != cache.cend())
        return found->get();
    if (!QFile::exists(Icon::path(name))) {
        // Painting repeats often; the set limits the warning to one for each name.
        if (!reported.contains(name)) {
            reported.insert(name);
            qWarning("Icon: no symbol named \"%s\"", qPrintable(name));
        }
        return nullptr;
    }
    auto svg = std::make_shared<QSvgRenderer>(Icon::path(name));
    if (!svg->isValid())
        return nullptr;
    cache.insert(name, svg);
    return svg.get();
}

} // namespace

QString Icon::path(const QString &name)
{
    return folder + u'/' + name + QStringLiteral(".svg");
}

QStringList Icon::names()
{
    QStringList list;
    const QStringList files = QDir(folder).entryList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name);
    // Cuts off the four characters of ".svg" only, so inner dots survive:
    // "exclamationmark.triangle.svg" gives "exclamationmark.triangle".
    for (const QString &file : files)
        list.append(file.chopped(4));
    return list;
}

bool Icon::draw(QPainter &painter, const QString &name, const QRectF &area, const QColor &color)
{
    // An empty name means no symbol and is not worth a warning, so it never reaches renderer().
    QSvgRenderer *svg = name.isEmpty() ? nullptr : renderer(name);
    if (!svg)
        return false;
    // Draw the shape on a layer of its own, then colour what it covers.
    const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The layer is sized in device pixels to stay sharp: a 16 by 16 area at ratio 2 gets 32 by 32
    // pixels.
    QImage layer((area.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    // An area that rounds to no pixels gives a null image. The symbol does exist, so the answer is
    // still true.
    if (layer.isNull())
        return true;
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn from below.
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        svg->render(&p, QRectF(QPointF(0, 0), area.size()));
        // SourceIn keeps the fill only where the shape has already left alpha, so soft edges stay
        // soft and the file's own colour is lost.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(QRectF(QPointF(0, 0), area.size()), color);
    }
    painter.drawImage(area.topLeft(), layer);
    return true;
}

Icon::Icon(QQuickItem *parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
    setImplicitSize(16, 16);
}

void Icon::setName(const QString &name)
{
    if (m_name == name)
        return;
    m_name = name;
    update();
    Q_EMIT nameChanged();
}

void Icon::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    update();
    Q_EMIT colorChanged();
}

bool Icon::valid() const
{
    return !m_name.isEmpty() && QFile::exists(path(m_name));
}

void Icon::paint(QPainter *painter)
{
    // Symbols are square: the largest square that fits, centred.
    const qreal side = qMin(width(), height());
    // In an item 24 wide and 16 high the side is 16 and the square starts at x = 4.
    draw(*painter, m_name, QRectF((width() - side) / 2, (height() - side) / 2, side, side), m_color);
}

} // namespace kolvi
