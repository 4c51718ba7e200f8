#pragma once

#include "notes/MeetingViewModel.h"
#include "store/UndoManager.h"

#include <QUrl>

#include <memory>

namespace kolvi {

class FileManager;

// The page of the selected meeting: which meeting it shows (the store's
// selection), whether it is the live view, the title and the details line,
// and the toolbar and menu actions, each through the store.
class MeetingPageModel : public MeetingViewModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(kolvi::UndoManager *undoManager READ undoManager WRITE setUndoManager NOTIFY undoManagerChanged)
    Q_PROPERTY(bool isLive READ isLive NOTIFY changed)
    Q_PROPERTY(QString title READ title NOTIFY changed)
    Q_PROPERTY(bool titlePlaceholder READ titlePlaceholder NOTIFY changed)
    Q_PROPERTY(QString metaLine READ metaLine NOTIFY changed)
    Q_PROPERTY(bool retryEnabled READ retryEnabled NOTIFY changed)
    Q_PROPERTY(bool historyEnabled READ historyEnabled NOTIFY changed)
    Q_PROPERTY(bool deleteEnabled READ deleteEnabled NOTIFY changed)
    Q_PROPERTY(QString showInFilesText READ showInFilesText CONSTANT)

public:
    explicit MeetingPageModel(QObject *parent = nullptr);
    ~MeetingPageModel() override;

    UndoManager *undoManager() const;
    void setUndoManager(UndoManager *undoManager);

    bool isLive() const { return m_isLive; }
    QString title() const { return m_title; }
    bool titlePlaceholder() const { return m_titlePlaceholder; }
    QString metaLine() const { return m_metaLine; }
    bool retryEnabled() const { return m_retryEnabled; }
    bool historyEnabled() const { return m_historyEnabled; }
    bool deleteEnabled() const { return m_deleteEnabled; }
    static QString showInFilesText();

    // The details line of a meeting: date and time, audio length, speakers
    // and audio source, those present joined by " · ".
    static QString metaLine(const Meeting &meeting, std::optional<double> audioLength);

    // Every meeting page of the process shows the live view (the export's
    // preview of a recording). Fixed at the first call of previewRecording()
    // from the launch arguments ("--export-ui" with "--preview-recording")
    // unless set before.
    static bool previewRecording();
    static void setPreviewRecording(bool preview);

    // The file manager "Show in File Manager" asks; the desktop's by default.
    void setFileManager(std::unique_ptr<FileManager> fileManager);

    Q_INVOKABLE void rename(const QString &title);
    Q_INVOKABLE void exportTo(const QUrl &file);
    Q_INVOKABLE void showInFiles();
    Q_INVOKABLE void moveToDeleted();

Q_SIGNALS:
    void changed();
    void undoManagerChanged();

protected:
    void update() override;
    void follow(MeetingStore &store) override;

private:
    void followSelection();

    QPointer<UndoManager> m_undoManager;
    std::unique_ptr<FileManager> m_fileManager;
    bool m_isLive = false;
    QString m_title;
    bool m_titlePlaceholder = false;
    QString m_metaLine;
    bool m_retryEnabled = false;
    bool m_historyEnabled = false;
    bool m_deleteEnabled = false;
};

} // namespace kolvi
