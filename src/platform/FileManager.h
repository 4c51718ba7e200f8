#pragma once

#include <QObject>
#include <QString>

#include <memory>

namespace kolvi {

// The desktop's file manager: shows a file or folder selected in the folder
// that holds it. Main thread only.
class FileManager : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;
    ~FileManager() override;

    // Shows `path` (an absolute path) selected in its folder. Returns at
    // once; a file manager that cannot be reached opens the folder that
    // holds `path` instead.
    virtual void reveal(const QString &path) = 0;

    // The session's file manager: org.freedesktop.FileManager1 on the
    // session bus, else the desktop's default handler of folders.
    static std::unique_ptr<FileManager> desktop();
};

} // namespace kolvi
