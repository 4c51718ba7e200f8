// The desktop's file chooser: the file chooser portal, against a stand-in
// on a private bus, and Qt's own dialog where no portal answers.

#include "AudioImport.h"
#include "DesktopFileChooser.h"
#include "PrivateBus.h"
#include "TestFiles.h"

#include <QApplication>
#include <QCoroTask>
#include <QDBusArgument>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

using namespace kolvi;
using namespace kolvi::testing;
using Answer = FileChooser::Answer;

namespace {

// The portal's file chooser: OpenFile answers with the request's object
// (named after the caller and its token, as the portal does), then that
// request's Response, as the test set it.
class StandInChooserPortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
    explicit StandInChooserPortal(QDBusConnection bus)
        : m_bus(std::move(bus))
    {
        // The object goes up before the name is claimed, so a caller that sees the service on the
        // bus already finds the chooser at its path. The destructor takes them down in the
        // opposite order, for the same reason.
        m_bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this, QDBusConnection::ExportAllSlots);
        m_bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
    }
    ~StandInChooserPortal() override
    {
        m_bus.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
        m_bus.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
    }

    // The response code and URIs of the next answer. They are read when the queued response is
    // built, not when OpenFile is called, so they have to stay unchanged until the request has
    // ended.
    uint code = 0;
    QStringList uris;
    // What the last call asked for.
    QString parent, title;
    QVariantMap options;
    int calls = 0;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString &parentWindow, const QString &chooserTitle, const QVariantMap &chooserOptions)
    {
        ++calls;
        parent = parentWindow;
        title = chooserTitle;
        options = chooserOptions;
        // A unique bus name such as ":1.42" loses its colon and turns its dots into underscores,
        // giving "1_42", since an object path element may hold only letters, digits and
        // underscores.
        const QString sender = message().service().mid(1).replace(u'.', u'_');
        const QString handle = QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + u'/'
            + chooserOptions.value(QStringLiteral("handle_token")).toString();
        // The user answers a moment later.
        QMetaObject::invokeMethod(
            this,
            [this, handle] {
                // The signal is sent from the request's own path, the same one OpenFile returns,
                // which ties the response to its call. It is queued so that the slot returns
                // first; it goes out only once the event loop runs again.
                QDBusMessage response = QDBusMessage::createSignal(handle, QStringLiteral("org.freedesktop.portal.Request"),
                                                                   QStringLiteral("Response"));
                QVariantMap results;
                // With nothing chosen the key is left out altogether, rather than sent with an
                // empty list.
                if (!uris.isEmpty())
                    results.insert(QStringLiteral("uris"), uris);
                response << code << results;
                m_bus.send(response);
            },
            Qt::QueuedConnection);
        return QDBusObjectPath(handle);
    }

private:
    QDBusConnection m_bus;
};

FileChooser::Request audioRequest(QWindow *parent = nullptr)
{
    return {AudioImport::title, AudioImport::filters(), parent};
}

// The names and patterns of the filters as the portal received them,
// a(sa(us)) read by hand.
QStringList portalFilters(const QVariant &value)
{
    QStringList read;
    // The const matters: it selects QDBusArgument's reading overloads of beginStructure, where a
    // non-const object would pick the ones that write. Each begin needs its matching end, inner
    // before outer, or the next element is read from the wrong level.
    const QDBusArgument argument = value.value<QDBusArgument>();
    argument.beginArray();
    while (!argument.atEnd()) {
        QString name;
        argument.beginStructure();
        argument >> name;
        argument.beginArray();
        QStringList patterns;
        while (!argument.atEnd()) {
            uint kind = 0;
            QString pattern;
            argument.beginStructure();
            argument >> kind >> pattern;
            argument.endStructure();
            // The kind is put in front of the pattern, 0 for a glob and 1 for a MIME type, so
            // "0*.wav" shows both in one string and a wrong kind fails the comparison.
            patterns.append(QString::number(kind) + pattern);
        }
        argument.endArray();
        argument.endStructure();
        read.append(name + QStringLiteral(": ") + patterns.join(u' '));
    }
    argument.endArray();
    return read;
}

// Runs the request to its end, keeping the answer.
QCoro::Task<> ask(FileChooser &chooser, FileChooser::Request request, std::optional<Answer> &answer)
{
    // The request is taken by value so that it lives in the coroutine's frame across the
    // suspension. The chooser and the answer are references and must outlive the task; the answer
    // stays empty until the request has ended.
    answer = co_await chooser.openFile(std::move(request));
}

// Hidden dialogs are passed over, so null means that none is on screen, even if a closed one still
// exists.
QFileDialog *shownDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets())
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace

TEST(DesktopFileChooser, ThePortalAsksForOneFileOfThisComputer)
{
    // Declared first and so destroyed last: the portal's destructor still has the bus to
    // unregister from.
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    StandInChooserPortal portal(bus.connect());
    DesktopFileChooser chooser(bus.connect());

    struct Case {
        const char *what;
        uint code;
        QStringList uris;
        Answer answer;
    };
    // Codes 1 and 2, and code 0 without a URI, all count as cancelled; only a URI that is not a
    // local file is a failure. The "%20" in the first case must come back as a space.
    const Case cases[] = {
        {"a file", 0, {QStringLiteral("file:///home/ana/Team%20sync.m4a")},
         Answer::chosen(QStringLiteral("/home/ana/Team sync.m4a"))},
        {"cancelled", 1, {}, Answer::cancelled()},
        {"ended otherwise", 2, {}, Answer::cancelled()},
        {"nothing chosen", 0, {}, Answer::cancelled()},
        {"a file elsewhere", 0, {QStringLiteral("smb://server/share/a.wav")},
         Answer::failed(QStringLiteral("Only a file on this computer can be opened."))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        portal.code = c.code;
        portal.uris = c.uris;
        // Waiting here runs the event loop, which the portal's queued response depends on.
        EXPECT_EQ(QCoro::waitFor(chooser.openFile(audioRequest())), c.answer);
    }
    // One call for each case: none was answered without the portal being asked.
    EXPECT_EQ(portal.calls, 5);
    EXPECT_EQ(portal.title, QStringLiteral("Import Audio"));
    // No window of X11 to name on this platform.
    EXPECT_EQ(portal.parent, QString());
    EXPECT_EQ(portal.options.value(QStringLiteral("multiple")), QVariant(false));
    EXPECT_EQ(portal.options.value(QStringLiteral("modal")), QVariant(true));
    const QStringList filters = portalFilters(portal.options.value(QStringLiteral("filters")));
    // Stops the test before the two indexed reads below if the count is different.
    ASSERT_EQ(filters.size(), 2);
    EXPECT_TRUE(filters[0].startsWith(QStringLiteral("Audio files: 0*.wav 0*.wave"))) << filters[0].toStdString();
    EXPECT_EQ(filters[1], QStringLiteral("All files: 0*"));
}

// Without a portal the chooser is Qt's dialog, a window of its own tied to
// the application's window.
TEST(DesktopFileChooser, WithoutAPortalQtsDialogAsks)
{
    PrivateBus bus;
    if (bus.address().isEmpty())
        GTEST_SKIP() << "no dbus-daemon";
    DesktopFileChooser chooser(bus.connect());
    QTemporaryDir folder;
    const QString file = folder.filePath(QStringLiteral("Interview.wav"));
    testfiles::writeFile(file, "RIFF");
    QWindow parent;
    parent.resize(400, 300);
    parent.show();

    for (const bool accept : {true, false}) {
        SCOPED_TRACE(accept ? "chosen" : "cancelled");
        std::optional<Answer> answer;
        // The task runs up to its first suspension and then returns here, so the test can act as
        // the user while the request is open. The answer is declared before it and outlives it.
        QCoro::Task<> asking = ask(chooser, audioRequest(&parent), answer);
        QFileDialog *dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] { return (dialog = shownDialog()) != nullptr; }, 10'000));
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Import Audio"));
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_TRUE(dialog->nameFilters().first().startsWith(QStringLiteral("Audio files (*.wav *.wave ")));
        EXPECT_EQ(dialog->nameFilters().last(), QStringLiteral("All files (*)"));
        // A widget has no window handle until its native window exists, so this is checked before
        // the handle is used.
        ASSERT_TRUE(dialog->windowHandle());
        EXPECT_EQ(dialog->windowHandle()->transientParent(), &parent);
        if (accept) {
            // The user goes to the folder and types the file's name.
            dialog->setDirectory(folder.path());
            // The line edit is found by the object name it has inside Qt's own dialog. The bare
            // file name typed into it is resolved against the folder set above, which gives the
            // full path expected below.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(name);
            QTest::keyClicks(name, QStringLiteral("Interview.wav"));
            QTest::keyClick(name, Qt::Key_Return);
        } else {
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10'000));
        EXPECT_EQ(*answer, accept ? Answer::chosen(file) : Answer::cancelled());
        // The dialog has to be gone before the next pass, or shownDialog could return this one in
        // place of the new one.
        EXPECT_TRUE(QTest::qWaitFor([] { return shownDialog() == nullptr; }, 10'000));
    }
}

#include "DesktopFileChooserTest.moc"
