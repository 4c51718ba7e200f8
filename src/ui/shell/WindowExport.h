#pragma once

#include "base/Failure.h"

#include <QString>

class QQuickWindow;

namespace kolvi::WindowExport {

// Why a window could not be exported.
class ExportError : public Failure {
public:
    enum class Kind { windowUnavailable, renderFailed };

    explicit ExportError(Kind kind);

    Kind kind() const noexcept { return m_kind; }
    // The sentence shown after "Window export failed: ".
    const QString &description() const noexcept { return message(); }

    static QString description(Kind kind);

private:
    Kind m_kind;
};

// Renders the window's content at its device-pixel ratio and writes it to
// `path` as PNG, atomically: readers find the old file or the new one, and
// after a failure an existing file is untouched and no partial file is left.
// `attachedSheet` is the sheet attached to the window, if any: a window with
// a sheet is not exported (export the sheet itself instead).
//
// Throws ExportError (windowUnavailable: no window, a sheet attached, no
// content or empty content; renderFailed: no image or no PNG data) or the
// write's FileFailure, whose message is its own description.
void write(QQuickWindow *window, const QString &path, QQuickWindow *attachedSheet);

} // namespace kolvi::WindowExport
