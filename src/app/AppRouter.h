#pragma once

#include <QObject>

namespace kolvi {

// Which page the main window shows. Lives on the main thread.
class AppRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Page page READ page WRITE setPage NOTIFY pageChanged)

public:
    enum class Page { Library, Deleted, Meeting };
    Q_ENUM(Page)

    using QObject::QObject;

    Page page() const noexcept { return m_page; }
    void setPage(Page page);

Q_SIGNALS:
    void pageChanged();

private:
    Page m_page = Page::Library;
};

} // namespace kolvi
