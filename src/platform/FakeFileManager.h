#pragma once

#include "FileManager.h"

#include <QStringList>

namespace kolvi {

// A file manager that remembers what it was asked to show.
class FakeFileManager final : public FileManager {
    Q_OBJECT

public:
    using FileManager::FileManager;

    void reveal(const QString &path) override { m_revealed.append(path); }
    const QStringList &revealed() const { return m_revealed; }

private:
    QStringList m_revealed;
};

} // namespace kolvi
