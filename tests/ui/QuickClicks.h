#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

namespace kolvi::testing {

// Clicks the middle of an item shown in a Qt Quick window, as a user would.
inline void clickItem(QQuickWindow *window, const QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

} // namespace kolvi::testing
