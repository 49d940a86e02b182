/*
 * Drives RelaySignalingSocket through a whole connection: opening, answering the hello challenge,
 * pinging, ending and reconnecting. FakeSignalingServer plays a relay that talks, and
 * SilentWebSocketServer one that goes dead after the handshake. Everything runs on the Qt event
 * loop, so the tests act, then wait with waitUntil, and count signals with QSignalSpy. The ended
 * signal carries the close code, or nothing if the relay sent none.
 */
#include "common/relay_client/relay_signaling_socket.hpp"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>

#include "common/protocol/signed_statements.hpp"
#include "tests/fixtures/fake_signaling_server.hpp"
#include "tests/fixtures/qt_wait.hpp"

namespace quorvex::relay_client {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::FakeSignalingServer;
using quorvex::testing::waitUntil;

// Completes the WebSocket handshake and then never says another word: no pong, no close.
class SilentWebSocketServer : public QObject {
 public:
  SilentWebSocketServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    connect(&server_, &QTcpServer::newConnection, this, [this] {
      // One newConnection signal can stand for several waiting sockets, so take them until none is
      // left.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, socket, [socket] {
          // Pings arrive here as frames and are read and dropped, which is why the client never
          // gets a pong.
          if (socket->property("upgraded").toBool()) return (void)socket->readAll();  // swallow every frame
          if (!socket->canReadLine()) return;
          const QByteArray request = socket->readAll();
          const qsizetype keyAt = request.indexOf("Sec-WebSocket-Key:");
          // 18 is the length of "Sec-WebSocket-Key:", so the slice runs from behind the colon to
          // the end of that line, and trimmed removes the space in front of the key.
          const QByteArray key = request.mid(keyAt + 18, request.indexOf("\r\n", keyAt) - keyAt - 18).trimmed();
          // The WebSocket standard fixes this answer: SHA-1 over the key and a constant GUID, in
          // Base64. With a wrong value the client would reject the handshake and never count as
          // open.
          const QByteArray accept =
              QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
          socket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                        "Sec-WebSocket-Accept: " + accept + "\r\n\r\n");
          // The flag is kept on the socket, so each connection switches from handshake to
          // swallowing by itself.
          socket->setProperty("upgraded", true);
        });
      }
    });
  }
  QUrl url() const { return QUrl("ws://127.0.0.1:" + QString::number(server_.serverPort()) + "/ws/remote"); }

 private:
  QTcpServer server_;
};

SignalingSocketTimings shortTimings() {
  // The ping interval of 10 s keeps scheduled pings out of the way of tests that call verifyAlive
  // themselves. The other two are short, so a missing pong shows after 300 ms and a reconnect
  // after 50 ms.
  SignalingSocketTimings timings;
  timings.pingInterval = 10s;
  timings.reconnectDelay = 50ms;
  timings.pongTimeout = 300ms;
  return timings;
}

std::optional<int> lastCloseCode(const QSignalSpy& ended) {
  // Needs at least one recorded signal, because last() on an empty spy is invalid; callers wait
  // for the count first.
  return ended.last().at(0).value<std::optional<int>>();
}

TEST(RelaySignalingSocket, ReportsEachEndOnceWithTheRelaysCloseCode) {
  for (int code : {4003, 4005, 4011, 4004, 1011}) {
    SCOPED_TRACE(code);
    FakeSignalingServer server;
    RelaySignalingSocket socket(shortTimings());
    QSignalSpy ended(&socket, &RelaySignalingSocket::ended);
    socket.open(QUrl(QString::fromStdString(server.url())));
    // The client can be open before the server has registered it, so wait for both sides, or close
    // would have no client to act on.
    ASSERT_TRUE(waitUntil([&] { return socket.isOpen() && server.hasClient(); }));
    server.close(code);
    // Waiting for the server to lose its client as well gives a second ended signal time to appear
    // before the count is checked.
    ASSERT_TRUE(waitUntil([&] { return ended.count() >= 1 && !server.hasClient(); }));
    EXPECT_EQ(ended.count(), 1) << "error and disconnect of one connection count as one end";
    EXPECT_EQ(lastCloseCode(ended), code);
    // 4003, 4005 and 4011 count as sign-in refusals; 4004 and 1011 end the connection without
    // being one.
    EXPECT_EQ(protocol::signaling::isSignInRefusal(code), code == 4003 || code == 4005 || code == 4011);
    EXPECT_FALSE(socket.hasConnection());
  }
}

TEST(RelaySignalingSocket, AConnectionThatStopsAnsweringPingsHasEnded) {
  SilentWebSocketServer server;
  RelaySignalingSocket socket(shortTimings());
  QSignalSpy ended(&socket, &RelaySignalingSocket::ended);
  socket.open(server.url());
  ASSERT_TRUE(waitUntil([&] { return socket.isOpen(); }));
  socket.verifyAlive();
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 5s)) << "a missing pong must end the connection";
  EXPECT_FALSE(lastCloseCode(ended)) << "no close code: the relay never said goodbye";
  EXPECT_FALSE(socket.hasConnection());
}

TEST(RelaySignalingSocket, AnAnsweredPingLeavesTheConnectionUp) {
  FakeSignalingServer server;
  RelaySignalingSocket socket(shortTimings());
  // Despite its name, this spy records ended, so the count of 0 below means that the connection
  // was never reported as ended.
  QSignalSpy pong(&socket, &RelaySignalingSocket::ended);
  socket.open(QUrl(QString::fromStdString(server.url())));
  ASSERT_TRUE(waitUntil([&] { return socket.isOpen(); }));
  socket.verifyAlive();
  EXPECT_TRUE(waitUntil([&] { return !socket.awaitingPong(); })) << "the relay's pong must clear the check";
  EXPECT_TRUE(socket.isOpen());
  EXPECT_EQ(pong.count(), 0);
}

TEST(RelaySignalingSocket, AFrameBeyondTheBufferLimitEndsTheConnection) {
  FakeSignalingServer server;
  RelaySignalingSocket socket(shortTimings());
  QSignalSpy ended(&socket, &RelaySignalingSocket::ended);
  QSignalSpy texts(&socket, &RelaySignalingSocket::textReceived);
  socket.open(QUrl(QString::fromStdString(server.url())));
  // The hello is text number one and sets the baseline: if the count is still 1 at the end, the
  // large frame was not passed on.
  ASSERT_TRUE(waitUntil([&] { return socket.isOpen() && texts.count() == 1; })) << "the hello arrives first";
  // 'x' takes one byte in UTF-8, so this frame is exactly one byte over the limit.
  server.sendRaw(QString(static_cast<qsizetype>(RelaySignalingSocket::kMaxBufferedFrameBytes) + 1, 'x'));
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; }, 10s));
  EXPECT_EQ(texts.count(), 1) << "the oversized frame is never handed on";
}

TEST(RelaySignalingSocket, AnswersTheChallengeWithASignedAuthAndOnlyWhenItCanSign) {
  FakeSignalingServer server;
  RelaySignalingSocket socket(shortTimings());
  socket.open(QUrl(QString::fromStdString(server.url())));
  ASSERT_TRUE(waitUntil([&] { return socket.isOpen(); }));

  std::vector<std::string> signedStatements;
  // The signer records each statement it is given and returns a fixed signature, so the test can
  // check both what was signed and what was sent.
  const SignalingCredentials credentials{"qxa_token", "host-1", [&](std::string_view statement) {
                                           signedStatements.emplace_back(statement);
                                           return std::optional<std::string>("c2lnbmF0dXJl");
                                         }};
  socket.answerHelloChallenge("bm9uY2U=", credentials);
  ASSERT_TRUE(waitUntil([&] { return server.receivedOfType("auth").size() == 1; }));
  const auto auth = server.receivedOfType("auth").front();
  EXPECT_EQ(auth["accessToken"], "qxa_token");
  EXPECT_EQ(auth["deviceId"], "host-1");
  EXPECT_EQ(auth["signature"], "c2lnbmF0dXJl");
  ASSERT_EQ(signedStatements.size(), 1u);
  // The socket picks the timestamp itself, so it is read back from the auth message; the signed
  // statement must contain the same number.
  EXPECT_EQ(signedStatements[0], wsAuthStatement("bm9uY2U=", "host-1", auth["timestamp"].get<std::int64_t>()));

  const SignalingCredentials unsignable{"qxa_token", "host-1", [](std::string_view) { return std::nullopt; }};
  socket.answerHelloChallenge("bm9uY2U=", unsignable);
  // The ping serves as a marker. Messages on one connection arrive in order, so once the server
  // has the ping, an auth sent before it would have arrived too.
  socket.send(protocol::signaling::Ping{}.toJson());
  ASSERT_TRUE(waitUntil([&] { return !server.receivedOfType("ping").empty(); }));
  EXPECT_EQ(server.receivedOfType("auth").size(), 1u) << "an unsigned challenge gets no auth";
}

TEST(RelaySignalingSocket, RestartingThePingReplacesTheSchedule) {
  FakeSignalingServer server;
  RelaySignalingSocket socket(shortTimings());
  socket.open(QUrl(QString::fromStdString(server.url())));
  ASSERT_TRUE(waitUntil([&] { return socket.isOpen(); }));
  socket.restartPing();
  const auto first = socket.nextPingIn();
  ASSERT_TRUE(first);
  // Let more than 50 ms of the interval run off, so that the jump caused by a restart is clearly
  // visible: from about 10 s to below 9.95 s, then back up to about 10 s.
  ASSERT_TRUE(waitUntil([&] { return *socket.nextPingIn() < *first - 50ms; })) << "the schedule runs";
  const auto running = *socket.nextPingIn();
  socket.restartPing();
  EXPECT_GT(*socket.nextPingIn(), running) << "a restart starts the interval over instead of adding a schedule";
  EXPECT_LE(*socket.nextPingIn(), socket.pingInterval());
  socket.close();
  EXPECT_FALSE(socket.pinging()) << "no ping outlives its connection";
}

TEST(RelaySignalingSocket, SendingNeedsAnOpenConnection) {
  RelaySignalingSocket socket(shortTimings());
  EXPECT_FALSE(socket.send(protocol::signaling::Ping{}.toJson()));
  FakeSignalingServer server;
  // The server is stopped before the socket opens, so the connection attempt fails.
  server.stop();
  QSignalSpy ended(&socket, &RelaySignalingSocket::ended);
  socket.open(QUrl(QString::fromStdString(server.url())));
  // open returns before the attempt is decided, since no event loop has run in between, so this
  // send meets a socket that is still connecting.
  EXPECT_FALSE(socket.send(protocol::signaling::Ping{}.toJson())) << "not while connecting";
  ASSERT_TRUE(waitUntil([&] { return ended.count() == 1; })) << "a refused connection is an end too";
}

TEST(RelaySignalingSocket, AReconnectIsDueOnceAfterTheDelay) {
  RelaySignalingSocket socket(shortTimings());
  QSignalSpy due(&socket, &RelaySignalingSocket::reconnectDue);
  socket.scheduleReconnect();
  // The second request comes while the first is pending and must not lead to a second
  // reconnectDue.
  socket.scheduleReconnect();
  EXPECT_TRUE(socket.reconnectPending());
  ASSERT_TRUE(waitUntil([&] { return due.count() == 1; }));
  EXPECT_FALSE(socket.reconnectPending()) << "two requests in a row wait once";
  socket.scheduleReconnect();
  // Cancelling clears the pending state at once, without waiting for the delay to run out.
  socket.cancelReconnect();
  EXPECT_FALSE(socket.reconnectPending());
}

}  // namespace
}  // namespace quorvex::relay_client
