#include "NetlinkPortListeners.h"
#include "OtherUserListener.h"
#include "ProcPortListeners.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kolvi;

namespace {

// Counts the questions it is asked.
class CountingListeners final : public PortListeners {
public:
    ListenerOwner owner(quint16) const override
    {
        ++asked;
        return ListenerOwner::OtherUser;
    }
    mutable std::atomic<int> asked = 0;
};

// The kernel's socket diagnostics and /proc's tables describe the same
// sockets: listeners of this user on every address a loopback client
// reaches, a port nobody listens on, and a connected socket's own port
// (not a listener).
TEST(NetlinkPortListeners, TheKernelAndTheTablesAgreeOnThisMachinesListeners)
{
    // A sandbox may refuse netlink altogether (the program then reads
    // /proc); where a socket opens, the kernel must answer.
    const int probe = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (probe < 0)
        GTEST_SKIP() << "no socket diagnostics here: " << std::strerror(errno);
    ::close(probe);
    ASSERT_TRUE(NetlinkPortListeners::askKernel(1).has_value()) << "the kernel's socket diagnostics did not answer";
    const ProcPortListeners tables;
    const struct {
        const char *name;
        QHostAddress address;
    } cases[] = {
        {"127.0.0.1", QHostAddress(QHostAddress::LocalHost)},
        {"127.0.0.2", QHostAddress(QStringLiteral("127.0.0.2"))},
        {"0.0.0.0", QHostAddress(QHostAddress::AnyIPv4)},
        {"::1", QHostAddress(QHostAddress::LocalHostIPv6)},
        {"::", QHostAddress(QHostAddress::AnyIPv6)},
        {"dual stack", QHostAddress(QHostAddress::Any)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTcpServer server;
        if (!server.listen(c.address)) {
            EXPECT_TRUE(c.address.protocol() == QAbstractSocket::IPv6Protocol) << "could not listen";
            continue; // a machine without IPv6
        }
        const quint16 port = server.serverPort();
        EXPECT_EQ(NetlinkPortListeners::askKernel(port), ListenerOwner::CurrentUser);
        EXPECT_EQ(tables.owner(port), ListenerOwner::CurrentUser);

        // A connection's own end is no listener.
        QTcpSocket client;
        const QHostAddress loopback(c.address.protocol() == QAbstractSocket::IPv6Protocol ? QHostAddress::LocalHostIPv6
                                                                                          : QHostAddress::LocalHost);
        client.connectToHost(c.address.isLoopback() ? c.address : loopback, port);
        ASSERT_TRUE(client.waitForConnected(10'000));
        EXPECT_EQ(NetlinkPortListeners::askKernel(client.localPort()), ListenerOwner::None);
        EXPECT_EQ(tables.owner(client.localPort()), ListenerOwner::None);
        client.abort();

        server.close();
        EXPECT_EQ(NetlinkPortListeners::askKernel(port), ListenerOwner::None);
        EXPECT_EQ(tables.owner(port), ListenerOwner::None);
    }
}

TEST(NetlinkPortListeners, TheFallbackIsAskedOnlyWhereTheKernelCannotBe)
{
    auto fallback = std::make_shared<CountingListeners>();
    const NetlinkPortListeners listeners(fallback);
    QTcpServer server;
    ASSERT_TRUE(server.listen(QHostAddress::LocalHost));
    const bool kernel = NetlinkPortListeners::askKernel(server.serverPort()).has_value();
    EXPECT_EQ(listeners.owner(server.serverPort()), kernel ? ListenerOwner::CurrentUser : ListenerOwner::OtherUser);
    EXPECT_EQ(fallback->asked, kernel ? 0 : 1);
    // The program's own: whichever answers, the user's listener is seen.
    EXPECT_EQ(systemPortListeners()->owner(server.serverPort()), ListenerOwner::CurrentUser);
}

TEST(NetlinkPortListeners, AnotherUsersListenerIsNeverTheUsersOwn)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can listen as another user";
    kolvi::testing::OtherUserListener other;
    ASSERT_NE(other.port(), 0);
    EXPECT_EQ(NetlinkPortListeners::askKernel(other.port()), ListenerOwner::OtherUser);
    EXPECT_EQ(systemPortListeners()->owner(other.port()), ListenerOwner::OtherUser);
    EXPECT_FALSE(other.wasConnected(std::chrono::milliseconds(0)));
}

} // namespace
