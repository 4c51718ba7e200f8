#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

class QPainter;

namespace kolvi {

// One of the application's own symbols, by the name the views use
// ("trash", "exclamationmark.triangle", ...), drawn in `color`. The symbols
// are single-colour SVG files of the Kolvi.Theme module; the item keeps their
// shape and paints it in the colour it is given. An unknown name draws
// nothing and says so once in the log.
class Icon : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY nameChanged)

public:
    // The resource path of a symbol's SVG file.
    static QString path(const QString &name);
    // Every symbol the module holds, by name.
    static QStringList names();
    // Draws the symbol into `area` in `color`; false when there is no such
    // symbol.
    static bool draw(QPainter &painter, const QString &name, const QRectF &area, const QColor &color);

    explicit Icon(QQuickItem *parent = nullptr);

    QString name() const { return m_name; }
    void setName(const QString &name);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool valid() const;

    void paint(QPainter *painter) override;

Q_SIGNALS:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color = Qt::black;
};

} // namespace kolvi
