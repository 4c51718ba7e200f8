// Every view as screen readers and automation read it. The desktop's
// accessibility bus (AT-SPI) runs (scripts/with-test-accessibility, on the
// private display and session bus of scripts/with-test-display), so the
// application exposes its accessibility tree as it does on a desktop with a
// screen reader on; the tree is read here in process through QAccessible,
// which is what the bridge to that bus serves. Over the sample library of the
// gallery: every interactive element of every view has a role and a name,
// its Press does what a click does, Tab reaches every control in reading
// order, Space and Return press the focused one, and the theme marks it.

#include "SavedDefaults.h"
#include "EnginesOff.h"

#include "AppRouter.h"
#include "AppSettings.h"
#include "FakeAudioAccess.h"
#include "FakeCalendarBackend.h"
#include "FixedAppearanceSource.h"
#include "MainWindowHost.h"
#include "SampleLibrary.h"
#include "UserDefaults.h"
#include "calendar/CalendarPreview.h"
#include "calendar/DesktopCalendarStore.h"
#include "engines/EngineSupervisor.h"
#include "library/LibraryModel.h"
#include "playback/AudioPlayback.h"
#include "playback/FakePlaybackBackend.h"
#include "playback/SelectedMeetingAudio.h"
#include "store/MeetingStore.h"
#include "store/RecordingCoordinator.h"

#include <QAccessible>
#include <QCoroTask>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

using namespace kolvi;
using namespace kolvi::testing;
using Role = QAccessible::Role;

namespace {

// The roles a user acts on.
bool interactive(const QAccessibleInterface &element)
{
    switch (element.role()) {
    case Role::Button:
    case Role::CheckBox:
    case Role::RadioButton:
    case Role::ComboBox:
    case Role::Slider:
    case Role::SpinBox:
    case Role::PageTab:
    case Role::MenuItem:
    case Role::ButtonMenu:
    case Role::ButtonDropDown:
    case Role::Link:
    case Role::ListItem:
        return true;
    case Role::EditableText:
        return !element.state().readOnly;
    default:
        return false;
    }
}

// One interactive element as the tree shows it.
struct Element {
    QPointer<QObject> object;
    Role role;
    QString name;
    QString description;
    bool enabled;
    bool focusable;
    bool password;

    // Where it is, for a failure's message: its type and the object names
    // of the items it lies in.
    QString where() const
    {
        QStringList names;
        for (const auto *item = qobject_cast<const QQuickItem *>(object.data()); item; item = item->parentItem())
            if (!item->objectName().isEmpty())
                names.prepend(item->objectName());
        return QStringLiteral("%1, role %2, in %3")
            .arg(object ? QString::fromLatin1(object->metaObject()->className()) : QStringLiteral("(gone)"))
            .arg(int(role))
            .arg(names.join(u'/'));
    }
};

void collect(QAccessibleInterface *node, QList<Element> &into)
{
    if (!node || !node->isValid() || node->state().invisible)
        return;
    if (interactive(*node))
        into.append({node->object(), node->role(), node->text(QAccessible::Name),
                     node->text(QAccessible::Description), !node->state().disabled, bool(node->state().focusable),
                     bool(node->state().passwordEdit)});
    for (int i = 0; i < node->childCount(); ++i)
        collect(node->child(i), into);
}

// The interactive elements of a window, as the accessibility tree has them.
QList<Element> elementsOf(QQuickWindow *window)
{
    QList<Element> elements;
    collect(QAccessible::queryAccessibleInterface(window), elements);
    return elements;
}

QQuickWindow *topLevel(const QString &name)
{
    for (QWindow *window : QGuiApplication::topLevelWindows())
        if (window->objectName() == name && window->isVisible())
            return qobject_cast<QQuickWindow *>(window);
    return nullptr;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    if (!root)
        return nullptr;
    if (root->objectName() == name)
        return root;
    for (QQuickItem *child : root->childItems())
        if (QQuickItem *found = findItem(child, name))
            return found;
    return nullptr;
}

// Whether a popup of this name, held by an item of the tree (list rows have
// no object parent, only their items), is open.
bool anyOpen(QQuickItem *root, const QString &name)
{
    QList<QQuickItem *> pending{root};
    while (!pending.isEmpty()) {
        QQuickItem *next = pending.takeLast();
        for (QObject *child : next->children())
            if (child->objectName() == name && child->property("opened").toBool())
                return true;
        pending.append(next->childItems());
    }
    return false;
}

// The application's objects over a copy of the gallery's sample library,
// with the main window loaded and shown, engines off, the calendar in
// memory, and a player that plays nothing.
class AccessibilityTest : public ::testing::Test {
public:
    void SetUp() override
    {
        if (qgetenv("QT_QPA_PLATFORM") != "xcb")
            GTEST_SKIP() << "needs scripts/with-test-display scripts/with-test-accessibility";
        // The bridge to the accessibility bus comes up with the first look.
        QAccessible::queryAccessibleInterface(qApp);
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 10'000))
            << "the accessibility bus did not answer (scripts/with-test-accessibility starts it)";
        saved.defaults.setOnboardingDone(true);
        saved.defaults.setCalendarCardDismissed(false);
    }

    void TearDown() override
    {
        host.reset();
        saved.defaults.setCalendarCardDismissed(false);
        AppSettings::open()->remove(QStringLiteral("CalendarAccess"));
    }

    // Loads the window over a library of its own; `sample` fills it first.
    // The calendar store is in memory, or with `calendarService` one that
    // asks a stand-in calendar service when the user connects it.
    void open(bool sample = true, bool calendarService = false)
    {
        host.reset();
        router.setPage(AppRouter::Page::Library);
        router.setSearch(QString());
        saved.defaults.setOnboardingDone(true);
        saved.defaults.setOnboardingStep(0);
        saved.defaults.setCalendarCardDismissed(false);
        temp = std::make_unique<QTemporaryDir>();
        const QString library = temp->path() + QStringLiteral("/library");
        if (sample)
            gallery::writeSampleLibrary(library);
        MeetingStore::Options options;
        options.storageRoot = library;
        options.speechBaseURL = QUrl(QStringLiteral("http://127.0.0.1:9"));
        options.notesHealthURL = QUrl(QStringLiteral("http://127.0.0.1:9/health"));
        options.now = [] { return gallery::sampleNow; };
        store = std::make_unique<MeetingStore>(std::move(options));
        engines = enginesOff();
        recordingEngines = std::make_unique<SupervisorRecordingEngines>(*engines);
        coordinator = std::make_unique<RecordingCoordinator>(*store, *recordingEngines, router);
        player = std::make_unique<AudioPlayback>(backend);
        selectedAudio = std::make_unique<SelectedMeetingAudio>(store.get(), player.get());
        AppSettings::open()->remove(QStringLiteral("CalendarAccess"));
        calendarBackend = std::make_shared<FakeCalendarBackend>();
        calendar = std::make_unique<DesktopCalendarStore>(calendarService, calendarBackend);
        calendar->setClock([] { return gallery::sampleNow; });
        access->state.microphone = AudioAccessState::Microphone::Authorized;
        access->state.meetingAudioSupported = true;
        host = std::make_unique<MainWindowHost>(store.get(), engines.get(), &router, calendar.get(), &appearance,
                                                coordinator.get(), nullptr);
        host->setPlayback(player.get());
        host->setAudioAccess(access);
        host->setOnboardingAllowed(true);
        host->load();
        host->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host->window()));
        settle();
    }

    QQuickWindow *main() const { return host->window(); }
    QQuickItem *item(const char *name) const { return findItem(main()->contentItem(), QString::fromLatin1(name)); }

    // Lets bindings, loaders and popups settle.
    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QTest::qWait(20);
    }

    void select(int place)
    {
        store->setSelectedID(store->meetings().at(place).id);
        selectedAudio->reload();
    }

    void showMeeting(int place)
    {
        select(place);
        router.setPage(AppRouter::Page::Meeting);
        settle();
    }

    // The interactive elements of every visible window of the application.
    QList<Element> everything() const
    {
        QList<Element> all;
        for (QWindow *window : QGuiApplication::topLevelWindows())
            if (auto *quick = qobject_cast<QQuickWindow *>(window); quick && quick->isVisible())
                all.append(elementsOf(quick));
        return all;
    }

    // The first element with this role and name (and description, when
    // one is given) in the visible windows.
    std::optional<Element> find(Role role, const QString &name, const QString &description = {}) const
    {
        for (const Element &element : everything())
            if (element.role == role && element.name == name
                && (description.isEmpty() || element.description == description))
                return element;
        return std::nullopt;
    }

    // Presses it as a screen reader does.
    static bool press(const Element &element)
    {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(element.object);
        if (!node || !node->actionInterface())
            return false;
        node->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        settle();
        return true;
    }

    // Clicks an item by the method its control answers.
    static void click(QQuickItem *target)
    {
        ASSERT_NE(target, nullptr);
        QMetaObject::invokeMethod(target, "clicked");
        settle();
    }

    SavedDefaults saved;
    std::unique_ptr<QTemporaryDir> temp;
    std::unique_ptr<MeetingStore> store;
    std::unique_ptr<EngineSupervisor> engines;
    AppRouter router;
    std::unique_ptr<SupervisorRecordingEngines> recordingEngines;
    std::unique_ptr<RecordingCoordinator> coordinator;
    std::shared_ptr<FakePlaybackBackend> backend = std::make_shared<FakePlaybackBackend>();
    std::unique_ptr<AudioPlayback> player;
    std::unique_ptr<SelectedMeetingAudio> selectedAudio;
    std::shared_ptr<FakeCalendarBackend> calendarBackend;
    std::unique_ptr<DesktopCalendarStore> calendar;
    FixedAppearanceSource appearance{false};
    std::shared_ptr<FakeAudioAccess> access = std::make_shared<FakeAudioAccess>();
    std::unique_ptr<MainWindowHost> host;
};

// What a scene puts on screen, from the library page of the sample library.
struct Scene {
    const char *name;
    std::function<void(AccessibilityTest &)> show;
    bool sample = true;
};

class EveryView : public AccessibilityTest {};

TEST_F(EveryView, EveryInteractiveElementHasANameAndTheKeyboardCanReachIt)
{
    using T = AccessibilityTest;
    const Scene scenes[] = {
        {"library, calendar not connected", [](T &) {}},
        {"library, a row ticked",
         [](T &t) {
             t.main()->findChild<LibraryModel *>()->toggleChecked(
                 t.store->meetings().at(1).id.toString(QUuid::WithoutBraces));
         }},
        {"library, calls up next",
         [](T &t) {
             t.calendar->setAccess(DesktopCalendarStore::Access::Granted);
             t.calendar->setUpcoming(CalendarPreview::events(gallery::sampleNow));
         }},
        {"library, calendar access off",
         [](T &t) { t.calendar->setAccess(DesktopCalendarStore::Access::Denied); }},
        {"empty library", [](T &) {}, false},
        {"meeting page with a notes draft", [](T &t) { t.showMeeting(0); }},
        {"meeting page with its steps, notes model downloading",
         [](T &t) {
             t.engines->previewNotesDownload(QStringLiteral("downloading"));
             t.showMeeting(1);
         }},
        {"meeting page, your notes",
         [](T &t) {
             t.showMeeting(0);
             click(t.item("notesTab"));
         }},
        {"meeting page, actions menu",
         [](T &t) {
             t.showMeeting(0);
             click(t.item("meetingActions"));
         }},
        {"meeting page, rename popover",
         [](T &t) {
             t.showMeeting(0);
             click(t.item("titleButton"));
         }},
        {"meeting page, speaker naming popover",
         [](T &t) {
             t.showMeeting(0);
             QMetaObject::invokeMethod(t.item("transcriptPanel"), "openNaming", Q_ARG(QVariant, 0));
         }},
        {"meeting page, correction editor",
         [](T &t) {
             t.showMeeting(0);
             QMetaObject::invokeMethod(t.item("transcriptPanel"), "openCorrection", Q_ARG(QVariant, 0));
         }},
        {"live view",
         [](T &t) {
             t.select(0);
             t.store->setRecordingID(t.store->selectedID());
             t.store->setRecordingStartedAt(gallery::sampleNow.addingSeconds(-65));
             t.store->setRecording(true);
             t.router.setPage(AppRouter::Page::Meeting);
         }},
        {"recently deleted with the undo toast",
         [](T &t) {
             t.store->deleteMeetings({t.store->meetings().at(3).id}, t.host->undoManager());
             t.router.setPage(AppRouter::Page::Deleted);
         }},
        {"version history sheet",
         [](T &t) {
             t.select(0);
             t.host->openHistory(*t.store->selectedID());
         }},
        {"re-transcription question",
         [](T &t) {
             t.showMeeting(0);
             QQuickItem *root = findItem(t.main()->contentItem(), QStringLiteral("rootContent"));
             root->property("item").value<QObject *>()->setProperty(
                 "retryMeeting", t.store->selectedID()->toString(QUuid::WithoutBraces));
         }},
        {"first run, welcome", [](T &t) { t.saved.defaults.setOnboardingDone(false); }},
        {"first run, access step",
         [](T &t) {
             t.saved.defaults.setOnboardingStep(1);
             t.saved.defaults.setOnboardingDone(false);
         }},
        {"settings window", [](T &t) { t.host->openSettings(); }},
        {"connections window", [](T &t) { Q_EMIT t.host->connectionsRequested(); }},
    };
    for (const Scene &scene : scenes) {
        SCOPED_TRACE(scene.name);
        open(scene.sample);
        scene.show(*this);
        settle();
        QTest::qWait(200);
        // Windows with tabs: every tab, one after the other.
        QList<QList<Element>> views{everything()};
        for (const char *windowName : {"settings", "connections"}) {
            if (QQuickWindow *window = topLevel(QString::fromLatin1(windowName))) {
                QQuickItem *tabs = findItem(window->contentItem(), QStringLiteral("tabs"));
                ASSERT_NE(tabs, nullptr);
                for (int i = 1; i < tabs->property("count").toInt(); ++i) {
                    tabs->setProperty("currentIndex", i);
                    settle();
                    views.append(everything());
                }
            }
        }
        for (const QList<Element> &view : views) {
            EXPECT_FALSE(view.isEmpty());
            for (const Element &element : view) {
                // Qt reads no name of a password field, only its description
                // (the placeholder that says what it holds).
                const QString said = element.password ? element.description : element.name;
                EXPECT_FALSE(said.trimmed().isEmpty()) << "no name: " << element.where().toStdString();
                // Whatever can be used can be reached from the keyboard.
                if (element.enabled) {
                    EXPECT_TRUE(element.focusable)
                        << "not reachable with Tab: " << element.name.toStdString() << " "
                        << element.where().toStdString();
                }
            }
        }
        host.reset();
        QTest::qWait(50);
    }
}

// A screen reader's Press does what a click does, on the controls of each
// view; each case starts from a fresh window over the sample library.
TEST_F(AccessibilityTest, PressDoesWhatAClickDoes)
{
    using T = AccessibilityTest;
    struct Case {
        const char *what;
        std::function<void(T &)> before;
        Role role;
        QString name;
        std::function<bool(T &)> done;
        // The control's description, where several share its name.
        QString description = {};
        bool calendarService = false;
    };
    const auto meetingTitle = [](T &t, int place) { return t.store->meetings().at(place).title; };
    const Case cases[] = {
        {"the sidebar's Recently deleted", [](T &) {}, Role::Button, QStringLiteral("Recently deleted"),
         [](T &t) { return t.router.page() == AppRouter::Page::Deleted; }},
        {"the sidebar's All meetings", [](T &t) { t.router.setPage(AppRouter::Page::Deleted); }, Role::Button,
         QStringLiteral("All meetings"), [](T &t) { return t.router.page() == AppRouter::Page::Library; }},
        {"Calendar & connections", [](T &) {}, Role::Button, QStringLiteral("Calendar & connections"),
         [](T &) { return topLevel(QStringLiteral("connections")) != nullptr; }},
        {"a library row", [](T &) {}, Role::Button, QStringLiteral("Customer call \u2014 Northwind"),
         [meetingTitle](T &t) {
             return t.router.page() == AppRouter::Page::Meeting && t.store->selected()
                    && t.store->selected()->title == meetingTitle(t, 1);
         }},
        {"a row's checkbox", [](T &) {}, Role::CheckBox, QStringLiteral("Select Design review"),
         [](T &t) { return t.main()->findChild<LibraryModel *>()->property("checkedCount").toInt() == 1; }},
        {"Not now on the up-next card", [](T &) {}, Role::Button, QStringLiteral("Not now"),
         [](T &t) { return t.saved.defaults.calendarCardDismissed(); }},
        {"Connect calendar on the up-next card", [](T &) {}, Role::Button, QStringLiteral("Connect calendar"),
         [](T &t) {
             return t.calendar->access() == DesktopCalendarStore::Access::Granted && t.calendarBackend->probes() == 1;
         },
         {}, true},
        {"Record on the up-next card's second call",
         [](T &t) {
             t.calendar->setAccess(DesktopCalendarStore::Access::Granted);
             t.calendar->setUpcoming(CalendarPreview::events(gallery::sampleNow));
         },
         Role::Button, QStringLiteral("Record"),
         [](T &t) {
             // The call's meeting is chosen at once; the toggle's start is
             // let finish (or fail, where no sound server answers).
             const std::optional<Meeting> selected = t.store->selected();
             if (!selected || !selected->source
                 || selected->source->key() != CalendarPreview::events(gallery::sampleNow).at(1).id()
                 || t.coordinator->inFlight())
                 return false;
             if (t.store->recording())
                 QCoro::waitFor(t.store->stopRecording());
             return true;
         },
         CalendarPreview::events(gallery::sampleNow).at(1).title},
        {"the meeting page's back button", [](T &t) { t.showMeeting(0); }, Role::Button, QStringLiteral("Meetings"),
         [](T &t) { return t.router.page() == AppRouter::Page::Library; }},
        {"the transcript toggle", [](T &t) { t.showMeeting(0); }, Role::Button, QStringLiteral("Hide transcript"),
         [](T &t) { return !t.item("transcriptPanel")->isVisible(); }},
        {"the Your notes tab", [](T &t) { t.showMeeting(0); }, Role::PageTab, QStringLiteral("Your notes"),
         [](T &t) { return t.item("notesTabContent")->isVisible(); }},
        {"a speaker's name", [](T &t) { t.showMeeting(0); }, Role::Button, QStringLiteral("Priya Raman"),
         [](T &t) { return anyOpen(t.main()->contentItem(), QStringLiteral("namingPopover")); }},
        {"Move to Recently Deleted in the meeting's menu",
         [](T &t) {
             t.showMeeting(3);
             click(t.item("meetingActions"));
         },
         Role::MenuItem, QStringLiteral("Move to Recently Deleted"),
         [](T &t) { return t.store->meetings().size() == 3 && t.store->pendingUndo().has_value(); }},
        {"Undo on the toast",
         [](T &t) { t.store->deleteMeetings({t.store->meetings().at(3).id}, t.host->undoManager()); },
         Role::Button, QStringLiteral("Undo"), [](T &t) { return t.store->meetings().size() == 4; }},
        {"Stop and save",
         [](T &t) {
             t.select(0);
             t.store->setRecordingID(t.store->selectedID());
             t.store->setRecording(true);
             t.router.setPage(AppRouter::Page::Meeting);
         },
         Role::Button, QStringLiteral("Stop and save"), [](T &t) { return !t.store->recording(); }},
        {"a settings tab", [](T &t) { t.host->openSettings(); }, Role::PageTab, QStringLiteral("Storage"),
         [](T &) {
             QQuickWindow *settings = topLevel(QStringLiteral("settings"));
             QQuickItem *tabs = settings ? findItem(settings->contentItem(), QStringLiteral("tabs")) : nullptr;
             return tabs && tabs->property("currentIndex").toInt() == 3;
         }},
        {"Get started", [](T &t) { t.saved.defaults.setOnboardingDone(false); }, Role::Button,
         QStringLiteral("Get started"), [](T &t) { return t.saved.defaults.onboardingStep() == 1; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        open(true, c.calendarService);
        c.before(*this);
        settle();
        const std::optional<Element> control = find(c.role, c.name, c.description);
        ASSERT_TRUE(control.has_value()) << "no " << c.name.toStdString();
        EXPECT_TRUE(press(*control));
        EXPECT_TRUE(QTest::qWaitFor([&] { return c.done(*this); }, 10'000));
        host.reset();
    }
}

// Tab walks the library page's controls in reading order, reaching every
// one the tree shows; the focused one wears the theme's ring, and Space and
// Return press it.
TEST_F(AccessibilityTest, TabReachesEveryControlInReadingOrderAndSpaceOrReturnPressesIt)
{
    open();
    main()->requestActivate();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main()));
    QList<QObject *> expected;
    for (const Element &element : elementsOf(main()))
        if (element.enabled && element.role != Role::MenuItem)
            expected.append(element.object);
    ASSERT_FALSE(expected.isEmpty());

    QStringList order;
    QList<QObject *> reached;
    for (int i = 0; i < 200; ++i) {
        QTest::keyClick(main(), Qt::Key_Tab);
        QQuickItem *focused = main()->activeFocusItem();
        ASSERT_NE(focused, nullptr);
        // The focus lies on a control, or inside one (a text field's input).
        QObject *control = focused;
        while (control && !expected.contains(control))
            control = control->parent();
        if (!control)
            continue;
        if (!reached.isEmpty() && control == reached.first())
            break;
        if (!reached.contains(control)) {
            reached.append(control);
            QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
            order.append(node ? node->text(QAccessible::Name) : QString());
        }
        // The theme marks the keyboard's focus (a text field, no control,
        // rings its box while it has the focus).
        if (control->property("visualFocus").isValid()) {
            EXPECT_TRUE(control->property("visualFocus").toBool()) << order.last().toStdString();
        }
        for (QQuickItem *ring : control->findChildren<QQuickItem *>(QString(), Qt::FindDirectChildrenOnly)) {
            if (QByteArray(ring->metaObject()->className()).startsWith("FocusRing")) {
                EXPECT_TRUE(ring->isVisible()) << order.last().toStdString();
            }
        }
    }
    for (QObject *control : expected) {
        QAccessibleInterface *node = QAccessible::queryAccessibleInterface(control);
        EXPECT_TRUE(reached.contains(control))
            << "Tab never reaches " << (node ? node->text(QAccessible::Name).toStdString() : std::string("?"));
    }
    // Reading order: the sidebar from the top, then the page from the top,
    // a row's controls one after the other.
    const QStringList reading{QStringLiteral("New recording"),
                              QStringLiteral("All meetings"),
                              QStringLiteral("Recently deleted"),
                              QStringLiteral("Calendar & connections"),
                              QStringLiteral("Search titles and transcripts"),
                              QStringLiteral("Import audio"),
                              QStringLiteral("Not now"),
                              QStringLiteral("Connect calendar"),
                              QStringLiteral("Design review"),
                              QStringLiteral("Select Design review"),
                              QStringLiteral("More actions for Design review"),
                              QStringLiteral("Customer call \u2014 Northwind")};
    qsizetype last = -1;
    for (const QString &name : reading) {
        const qsizetype at = order.indexOf(name);
        EXPECT_GT(at, last) << name.toStdString() << " in " << order.join(u'|').toStdString();
        last = std::max(last, at);
    }

    // Space and Return press the focused control as a click does.
    QObject *deleted = nullptr;
    for (QObject *control : reached)
        if (QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name) == QStringLiteral("Recently deleted"))
            deleted = control;
    ASSERT_NE(deleted, nullptr);
    qobject_cast<QQuickItem *>(deleted)->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(main(), Qt::Key_Return);
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.page() == AppRouter::Page::Deleted; }, 10'000));
    for (const Element &element : elementsOf(main()))
        if (element.name == QStringLiteral("All meetings"))
            qobject_cast<QQuickItem *>(element.object.data())->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(main(), Qt::Key_Space);
    EXPECT_TRUE(QTest::qWaitFor([&] { return router.page() == AppRouter::Page::Library; }, 10'000));
}

} // namespace
