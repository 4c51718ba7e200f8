#pragma once

#include "FileChooser.h"

#include <QDBusConnection>

#include <chrono>

namespace kolvi {

// The desktop's own file chooser: the file chooser portal
// (org.freedesktop.portal.FileChooser's OpenFile, on the session bus), or,
// where no portal answers, Qt's file dialog. The portal's answer is a file
// address; only a file of this computer is taken.
class DesktopFileChooser final : public FileChooser {
public:
    explicit DesktopFileChooser(QDBusConnection bus = QDBusConnection::sessionBus());

    QCoro::Task<Answer> openFile(Request request) override;

    // The portal's name for a window ("x11:<id>" on X11; empty elsewhere,
    // where the chooser then stands alone).
    static QString portalParent(const QWindow *window);
    // The filters as Qt's dialog lists them: "Audio files (*.wav *.mp3)".
    static QStringList nameFilters(const QList<Filter> &filters);

    // How long the user may take to answer; after that the chooser counts as
    // cancelled.
    static constexpr std::chrono::hours answerLimit{24};

private:
    // None when no portal answered the request, so the dialog is shown.
    QCoro::Task<std::optional<Answer>> viaPortal(Request request);
    QCoro::Task<Answer> viaDialog(Request request);

    QDBusConnection m_bus;
};

} // namespace kolvi
