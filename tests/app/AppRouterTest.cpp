// The main window's navigation state: each value announces exactly its real
// changes, and a search focus request is a new count each time.

#include "AppRouter.h"

#include <QSignalSpy>

#include <functional>

#include <gtest/gtest.h>

using namespace kolvi;

TEST(AppRouter, ANewRouterShowsTheLibraryWithNoRequests)
{
    // The router is const, so these three values have to be readable without changing it.
    const AppRouter router;
    EXPECT_EQ(router.page(), AppRouter::Page::Library);
    EXPECT_FALSE(router.importing());
    EXPECT_EQ(router.searchFocusRequest(), 0);
}

TEST(AppRouter, EachValueAnnouncesOnlyRealChanges)
{
    AppRouter router;
    // The spies are attached before the first step, so their counts start at zero and cover the
    // whole table.
    QSignalSpy page(&router, &AppRouter::pageChanged);
    QSignalSpy importing(&router, &AppRouter::importingChanged);
    QSignalSpy focus(&router, &AppRouter::searchFocusRequestChanged);

    // The signal fields hold running totals since the start of the test, not the signals of one
    // step. A step inserted in the middle therefore shifts the totals of the rows after it.
    struct Step {
        std::function<void()> act;
        AppRouter::Page page;
        bool importing;
        int focus;
        int pageSignals, importingSignals, focusSignals;
    };
    using P = AppRouter::Page;
    // Setting the page already shown leaves its total at 0, and the second setImporting(true)
    // leaves that total at 1. A focus request differs: two in a row take the count from 0 to 2 and
    // send two signals.
    const Step steps[] = {
        {[&] { router.setPage(P::Library); }, P::Library, false, 0, 0, 0, 0},
        {[&] { router.setPage(P::Meeting); }, P::Meeting, false, 0, 1, 0, 0},
        {[&] { router.setPage(P::Deleted); }, P::Deleted, false, 0, 2, 0, 0},
        {[&] { router.setImporting(true); }, P::Deleted, true, 0, 2, 1, 0},
        {[&] { router.setImporting(true); }, P::Deleted, true, 0, 2, 1, 0},
        {[&] { router.requestSearchFocus(); }, P::Deleted, true, 1, 2, 1, 1},
        {[&] { router.requestSearchFocus(); }, P::Deleted, true, 2, 2, 1, 2},
        {[&] { router.setImporting(false); }, P::Deleted, false, 2, 2, 2, 2},
    };
    // Serves only to name the failing row in the messages, counted from 0.
    int i = 0;
    for (const Step &s : steps) {
        s.act();
        EXPECT_EQ(router.page(), s.page) << "step " << i;
        EXPECT_EQ(router.importing(), s.importing) << "step " << i;
        EXPECT_EQ(router.searchFocusRequest(), s.focus) << "step " << i;
        EXPECT_EQ(page.count(), s.pageSignals) << "step " << i;
        EXPECT_EQ(importing.count(), s.importingSignals) << "step " << i;
        EXPECT_EQ(focus.count(), s.focusSignals) << "step " << i;
        ++i;
    }
}
