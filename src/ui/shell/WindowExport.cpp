#include "WindowExport.h"

#include "files/FileSystem.h"

#include <QBuffer>
#include <QImage>
#include <QQuickItem>
#include <QQuickWindow>

namespace kolvi::WindowExport {

ExportError::ExportError(Kind kind)
    : Failure(description(kind))
    , m_kind(kind)
{
}

QString ExportError::description(Kind kind)
{
    switch (kind) {
    case Kind::windowUnavailable:
        return QStringLiteral("Close any sheet and open the main meeting window before exporting.");
    case Kind::renderFailed:
        return QStringLiteral("The meeting window could not be rendered as a PNG.");
    }
    return {};
}

void write(QQuickWindow *window, const QString &path, QQuickWindow *attachedSheet)
{
    using Kind = ExportError::Kind;
    if (!window || attachedSheet)
        throw ExportError(Kind::windowUnavailable);
    QQuickItem *content = window->contentItem();
    if (!content || window->width() <= 0 || window->height() <= 0)
        throw ExportError(Kind::windowUnavailable);
    // The platform hands a new size to the content through an event; a window
    // shown a moment ago may not have had it yet.
    if (content->size() != QSizeF(window->size()))
        content->setSize(window->size());

    // grabWindow() polishes and lays out what is pending, renders one frame
    // and gives it at the window's device-pixel ratio.
    const QImage image = window->grabWindow();
    if (image.isNull())
        throw ExportError(Kind::renderFailed);

    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG") || png.isEmpty())
        throw ExportError(Kind::renderFailed);

    FileSystem::writeAtomically(path, png);
}

} // namespace kolvi::WindowExport
