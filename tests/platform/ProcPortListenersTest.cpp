/*
 * Checks how ProcPortListeners reads from /proc's TCP tables whether a port is listened on by this
 * user, by another user or by nobody. Most tests turn made-up rows into table text, write it under
 * a temporary folder that stands in for /proc, and ask who owns one fixed port. The last two tests
 * ask the real /proc about live listeners instead. Two rules run through the expectations: another
 * user's listener that a loopback client can reach outweighs an own one, and a table that exists
 * but makes no sense counts as another user's.
 */
#include "OtherUserListener.h"
#include "ProcPortListeners.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <bit>
#include <optional>

#include <unistd.h>

using namespace kolvi;

namespace {

constexpr quint16 port = 17863; // 45C7 in the tables

// Lines in the form of this machine's /proc/net/tcp and tcp6 (x86_64, so the
// address words read little-endian), with the address, state and uid changed.
const QByteArray tcpHeader = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  "
                             "timeout inode                                                     \n";
// Not just wider than the tcp header: the peer column is called remote_address here and
// rem_address there, so a reader that checks headers has to accept both.
const QByteArray tcp6Header = "  sl  local_address                         remote_address                        st "
                              "tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One table row reduced to what decides the answer; line() fills the remaining columns with fixed
// text.
struct Entry {
    const char *local;  // address:port as the table prints it
    const char *remote; // the same
    const char *state;  // 0A listens, 01 is an established connection
    bool own;           // this process's user, or another one
};

uid_t me()
{
    return ::geteuid();
}

// Differs from me() whoever runs the tests: root (0) gets 1000, and user 1000 gets 1001.
uid_t someoneElse()
{
    return me() == 1000 ? 1001 : 1000;
}

// The uid is the eighth field of a row although the header names it tenth, because the row joins
// tx_queue with rx_queue and tr with tm->when by colons.
QByteArray line(int number, const Entry &entry)
{
    return QByteArray("   ") + QByteArray::number(number) + ": " + entry.local + ' ' + entry.remote + ' '
        + entry.state + " 00000000:00000000 00:00000000 00000000  "
        + QByteArray::number(entry.own ? me() : someoneElse())
        + "        0 66945 1 0000000015e1d01f 100 0 0 10 0                     \n";
}

QByteArray table(const QByteArray &header, const QList<Entry> &entries)
{
    QByteArray text = header;
    for (int i = 0; i < entries.size(); ++i)
        text += line(i, entries[i]);
    return text;
}

// The remote end of a listening socket: it has no peer, so address and port are zero.
const char *v4Any = "00000000:0000";
const char *v6Any = "00000000000000000000000000000000:0000";

// A fake /proc with net/tcp and, unless left out, net/tcp6.
struct FakeProc {
    QTemporaryDir root;

    // A table given as nullopt is not created at all, while an empty QByteArray makes a file of
    // zero bytes; the tests expect different things of the two.
    FakeProc(const std::optional<QByteArray> &tcp, const std::optional<QByteArray> &tcp6)
    {
        QDir().mkpath(root.filePath(QStringLiteral("net")));
        write(QStringLiteral("net/tcp"), tcp);
        write(QStringLiteral("net/tcp6"), tcp6);
    }

    void write(const QString &name, const std::optional<QByteArray> &text)
    {
        if (!text)
            return;
        QFile file(root.filePath(name));
        // A failed assertion leaves only this function, not the constructor or the test, though
        // the test is still marked as failed. The file is flushed and closed when it goes out of
        // scope, before owner() can read it.
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(*text);
    }

    // Builds a new reader for each question and always asks about the fixed port, so rows have to
    // use 45C7 to count.
    ListenerOwner owner() const { return ProcPortListeners(root.path()).owner(port); }
};

} // namespace

// Each case writes both tables, with just the header where it lists no rows. IPv6 addresses are
// four 32-bit words, each printed with its bytes reversed: 2001:db8::1 starts with the bytes 20 01
// 0D B8 and so prints as B80D0120. A listener bound only to a non-loopback address gives None,
// even when it is another user's, since a loopback client does not reach it.
TEST(ProcPortListeners, ReadsWhoListensFromTheTables)
{
    if constexpr (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the tables are written as a little-endian machine prints them";

    struct Case {
        const char *what;
        QList<Entry> tcp;
        QList<Entry> tcp6;
        ListenerOwner expected;
    };
    const QList<Case> cases{
        {"nobody listens", {}, {}, ListenerOwner::None},
        {"own on 127.0.0.1", {{"0100007F:45C7", v4Any, "0A", true}}, {}, ListenerOwner::CurrentUser},
        {"another's on 127.0.0.1", {{"0100007F:45C7", v4Any, "0A", false}}, {}, ListenerOwner::OtherUser},
        {"another's on 0.0.0.0", {{"00000000:45C7", v4Any, "0A", false}}, {}, ListenerOwner::OtherUser},
        {"another's on 127.0.0.5", {{"0500007F:45C7", v4Any, "0A", false}}, {}, ListenerOwner::OtherUser},
        {"another's on 192.168.1.5 only", {{"0501A8C0:45C7", v4Any, "0A", false}}, {}, ListenerOwner::None},
        {"own on loopback, another's on 192.168.1.5",
         {{"0501A8C0:45C7", v4Any, "0A", false}, {"0100007F:45C7", v4Any, "0A", true}},
         {},
         ListenerOwner::CurrentUser},
        // Printed in network order this would be 127.0.0.1; here it is 1.0.0.127.
        {"another's on 1.0.0.127", {{"7F000001:45C7", v4Any, "0A", false}}, {}, ListenerOwner::None},
        // The port is a plain number: C745 is 51013, not 17863.
        {"another's on port 51013", {{"0100007F:C745", v4Any, "0A", false}}, {}, ListenerOwner::None},
        {"another's connection from port 17863 and to it",
         {{"0100007F:45C7", "0100007F:AA30", "01", false}, {"0100007F:AA30", "0100007F:45C7", "01", false}},
         {},
         ListenerOwner::None},
        {"another's on ::1", {}, {{"00000000000000000000000001000000:45C7", v6Any, "0A", false}}, ListenerOwner::OtherUser},
        {"another's on ::", {}, {{"00000000000000000000000000000000:45C7", v6Any, "0A", false}}, ListenerOwner::OtherUser},
        {"another's on ::ffff:127.0.0.1",
         {},
         {{"0000000000000000FFFF00000100007F:45C7", v6Any, "0A", false}},
         ListenerOwner::OtherUser},
        {"another's on ::ffff:10.0.0.1", {}, {{"0000000000000000FFFF00000100000A:45C7", v6Any, "0A", false}}, ListenerOwner::None},
        {"another's on 2001:db8::1", {}, {{"B80D0120000000000000000001000000:45C7", v6Any, "0A", false}}, ListenerOwner::None},
        {"own on 127.0.0.1 and ::1",
         {{"0100007F:45C7", v4Any, "0A", true}},
         {{"00000000000000000000000001000000:45C7", v6Any, "0A", true}},
         ListenerOwner::CurrentUser},
        {"own on 127.0.0.1, another's on ::1",
         {{"0100007F:45C7", v4Any, "0A", true}},
         {{"00000000000000000000000001000000:45C7", v6Any, "0A", false}},
         ListenerOwner::OtherUser},
        {"own and another's sharing 127.0.0.1 (SO_REUSEPORT)",
         {{"0100007F:45C7", v4Any, "0A", true}, {"0100007F:45C7", v4Any, "0A", false}},
         {},
         ListenerOwner::OtherUser},
    };
    for (const Case &c : cases) {
        const FakeProc proc(table(tcpHeader, c.tcp), table(tcp6Header, c.tcp6));
        EXPECT_EQ(proc.owner(), c.expected) << c.what;
    }
}

// A missing net/tcp6 is how a machine without IPv6 looks, so it is no failure and the answer comes
// from net/tcp alone.
TEST(ProcPortListeners, WithoutIPv6TheIPv4TableDecides)
{
    if constexpr (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the tables are written as a little-endian machine prints them";
    for (const bool own : {true, false}) {
        const FakeProc proc(table(tcpHeader, {{"0100007F:45C7", v4Any, "0A", own}}), std::nullopt);
        EXPECT_EQ(proc.owner(), own ? ListenerOwner::CurrentUser : ListenerOwner::OtherUser);
    }
    const FakeProc empty(table(tcpHeader, {}), std::nullopt);
    EXPECT_EQ(empty.owner(), ListenerOwner::None);
}

// None of these tables holds a well-formed row of another user, yet each damaged one has to give
// OtherUser: what cannot be understood must not pass for a free port or an own listener.
TEST(ProcPortListeners, ATableThatCannotBeReadSendsNothing)
{
    const QByteArray ownListener = table(tcpHeader, {{"0100007F:45C7", v4Any, "0A", true}});
    const QByteArray noIPv6 = table(tcp6Header, {});

    // Unlike net/tcp6, net/tcp may not be absent: the readable IPv6 table with no rows does not
    // make up for it.
    const FakeProc noIPv4(std::nullopt, noIPv6);
    EXPECT_EQ(noIPv4.owner(), ListenerOwner::OtherUser) << "net/tcp missing";

    const FakeProc emptyIPv4(QByteArray(), noIPv6);
    EXPECT_EQ(emptyIPv4.owner(), ListenerOwner::OtherUser) << "net/tcp empty";

    // A folder in the file's place exists but cannot be read as a file. This works for root too,
    // whom permission bits would not stop. The name is free for it because nullopt left net/tcp6
    // out.
    FakeProc unreadableIPv6(ownListener, std::nullopt);
    ASSERT_TRUE(QDir().mkpath(unreadableIPv6.root.filePath(QStringLiteral("net/tcp6"))));
    EXPECT_EQ(unreadableIPv6.owner(), ListenerOwner::OtherUser) << "net/tcp6 a folder";

    // The row below the header is a valid own listener, so only the unknown header can turn the
    // answer away from CurrentUser.
    const FakeProc strangeHeader(QByteArray("  sl  address uid\n") + line(0, {"0100007F:45C7", v4Any, "0A", true}), noIPv6);
    EXPECT_EQ(strangeHeader.owner(), ListenerOwner::OtherUser) << "unknown header";

    const FakeProc strangeLine(tcpHeader
                                   + "   0: 0100007F:45C7 00000000:0000 0A 00000000:00000000 00:00000000 00000000  "
                                     "x        0 66945 1 0000000015e1d01f 100 0 0 10 0\n",
                               noIPv6);
    EXPECT_EQ(strangeLine.owner(), ListenerOwner::OtherUser) << "a uid that is no number";

    // The row stops after the state, so it shows a listener on the port but has no uid to judge it
    // by.
    const FakeProc shortLine(tcpHeader + "   0: 0100007F:45C7 00000000:0000 0A\n", noIPv6);
    EXPECT_EQ(shortLine.owner(), ListenerOwner::OtherUser) << "a line cut short";

    // The counterpart to the cases above: the same own listener in two whole tables gives
    // CurrentUser, so the OtherUser answers come from the damage.
    const FakeProc readable(ownListener, noIPv6);
    EXPECT_EQ(readable.owner(), ListenerOwner::CurrentUser);
}

TEST(ProcPortListeners, SeesTheUsersOwnListenersOnThisMachine)
{
    const ProcPortListeners listeners;
    QTcpServer ipv4;
    ASSERT_TRUE(ipv4.listen(QHostAddress::LocalHost));
    // Kept because serverPort() returns 0 once the server is closed, and the port is asked about
    // again after that.
    const quint16 ipv4Port = ipv4.serverPort();
    EXPECT_EQ(listeners.owner(ipv4Port), ListenerOwner::CurrentUser);
    ipv4.close();
    EXPECT_EQ(listeners.owner(ipv4Port), ListenerOwner::None);

    QTcpServer ipv6;
    // A machine without IPv6 cannot listen here, and that half is then passed over rather than
    // failed.
    if (ipv6.listen(QHostAddress::LocalHostIPv6)) {
        EXPECT_EQ(listeners.owner(ipv6.serverPort()), ListenerOwner::CurrentUser);
    }
}

TEST(ProcPortListeners, SeesAnotherUsersListenerOnThisMachine)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "only root can listen as another user";
    kolvi::testing::OtherUserListener other;
    // Stops here without a real port, as the answers below would then say nothing about another
    // user's listener.
    ASSERT_NE(other.port(), 0);
    EXPECT_EQ(ProcPortListeners().owner(other.port()), ListenerOwner::OtherUser);
    EXPECT_EQ(systemPortListeners()->owner(other.port()), ListenerOwner::OtherUser);
}
