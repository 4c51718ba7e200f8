#pragma once

#include <QPointF>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include <functional>

namespace kolvi::testing {

// Clicks the middle of an item shown in a Qt Quick window, as a user would.
inline void clickItem(QQuickWindow *window, const QQuickItem *item)
{
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
}

// The first item under `root` (itself included) that `matches`, searched
// through the visual tree, which also holds what Loaders made and what
// popups show.
inline QQuickItem *findItem(QQuickItem *root, const std::function<bool(QQuickItem *)> &matches)
{
    if (!root)
        return nullptr;
    if (matches(root))
        return root;
    const QList<QQuickItem *> children = root->childItems();
    for (QQuickItem *child : children)
        if (QQuickItem *found = findItem(child, matches))
            return found;
    return nullptr;
}

// The first item under `root` with this object name.
inline QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    return findItem(root, [&name](QQuickItem *item) { return item->objectName() == name; });
}

// Every item under `root` with this object name, in the visual tree's
// order (a Repeater's items are found only there).
inline QList<QQuickItem *> findItems(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> found;
    findItem(root, [&](QQuickItem *item) {
        if (item->objectName() == name)
            found.append(item);
        return false;
    });
    return found;
}

} // namespace kolvi::testing
