#pragma once

#include <QObject>
#include <QString>

namespace kolvi {

// The main window's navigation: which page it shows, whether the audio-import
// file chooser is asked for, and requests to focus the library's search field.
// Lives on the main thread; every value announces its change.
class AppRouter : public QObject {
    Q_OBJECT
    Q_PROPERTY(Page page READ page WRITE setPage NOTIFY pageChanged)
    Q_PROPERTY(bool importing READ importing WRITE setImporting NOTIFY importingChanged)
    Q_PROPERTY(int searchFocusRequest READ searchFocusRequest WRITE setSearchFocusRequest NOTIFY
                   searchFocusRequestChanged)
    // The library's search text: the window's, so it survives leaving the
    // library page.
    Q_PROPERTY(QString search READ search WRITE setSearch NOTIFY searchChanged)

public:
    enum class Page { Library, Deleted, Meeting };
    Q_ENUM(Page)

    using QObject::QObject;

    Page page() const noexcept { return m_page; }
    void setPage(Page page);

    // Set to ask the main window for the audio-import file chooser; the window
    // clears it when the chooser closes.
    bool importing() const noexcept { return m_importing; }
    void setImporting(bool importing);

    // A counter: each increase asks the library page to focus its search field.
    int searchFocusRequest() const noexcept { return m_searchFocusRequest; }
    void setSearchFocusRequest(int request);
    Q_INVOKABLE void requestSearchFocus() { setSearchFocusRequest(m_searchFocusRequest + 1); }

    const QString &search() const noexcept { return m_search; }
    void setSearch(const QString &search);

Q_SIGNALS:
    void pageChanged();
    void importingChanged();
    void searchFocusRequestChanged();
    void searchChanged();

private:
    Page m_page = Page::Library;
    bool m_importing = false;
    int m_searchFocusRequest = 0;
    QString m_search;
};

} // namespace kolvi
