// The file picker through the desktop's portal, played by a stand-in FileChooser on a private
// session bus: what the portal is asked, the chosen files it answers, a cancel, and Qt's own
// dialog where no portal answers.
#include "viewer/runner/portal_file_chooser.hpp"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusVirtualObject>
#include <QFileDialog>
#include <QTimer>
#include <QWidget>
#include <optional>
#include <vector>

#include "tests/fixtures/private_session_bus.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "viewer/runner/file_picker.hpp"

namespace quorvex::viewer {
namespace {

using quorvex::testing::waitUntil;
using namespace std::chrono_literals;

// The portal as the bus sees it: it records each OpenFile, hands out the request the token
// names and then answers on it with `response` and `uris`.
class StandInPortal final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // False tells Qt that the message was not handled here.
    if (message.member() != QLatin1String("OpenFile")) return false;
    calls.push_back(message);
    // Builds the request path from the caller's unique bus name as the portal's convention has it:
    // ":1.42" loses its colon and becomes "1_42", followed by the token the caller chose.
    QString sender = message.service().mid(1);
    sender.replace('.', '_');
    const QVariantMap options = qdbus_cast<QVariantMap>(message.arguments().value(2));
    const QString request =
        "/org/freedesktop/portal/desktop/request/" + sender + "/" + options.value("handle_token").toString();
    connection.send(message.createReply(QVariant::fromValue(QDBusObjectPath(request))));
    QDBusMessage answer = QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
    answer << response << QVariantMap{{"uris", uris}};
    // Sent right behind the reply, so a client that began listening only after reading the
    // returned path could miss it. The path has to be worked out and subscribed to beforehand.
    connection.send(answer);
    return true;
  }
  // 0 means files were chosen; the cases below use 1 for a cancel and 2 for any other ending.
  uint response = 0;
  QStringList uris;
  std::vector<QDBusMessage> calls;
};

class PortalFilePickerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Skipping in SetUp also keeps the test body from running, so a machine that can't start a bus
    // reports a skip and not a failure.
    if (!bus.started()) GTEST_SKIP() << bus.failure();
  }
  void TearDown() override {
    // Qt keeps connections by name for the whole process, and connecting again under a known name
    // returns the old one. Without this the next test would be handed a connection to the previous
    // test's bus.
    QDBusConnection::disconnectFromBus("portal");
    QDBusConnection::disconnectFromBus("viewer");
  }
  QDBusConnection connect(const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), name);
  }
  // Starts the portal on the bus.
  void runPortal() {
    QDBusConnection side = connect("portal");
    // The object is registered before the service name, so whoever sees the name finds the object
    // ready to answer.
    ASSERT_TRUE(side.registerVirtualObject(PortalFileChooser::kPath, &portal));
    ASSERT_TRUE(side.registerService(PortalFileChooser::kService));
  }
  std::optional<QStringList> pick(FilePicker& picker) {
    std::optional<QStringList> picked;
    picker.pick([&](const QStringList& paths) { picked = paths; });
    // Ends on either outcome. An empty optional returned from here means that Qt's dialog opened
    // or nothing happened within five seconds.
    waitUntil([&] { return picked.has_value() || picker.openDialog() != nullptr; }, 5s);
    return picked;
  }

  quorvex::testing::PrivateSessionBus bus;
  StandInPortal portal;
  QWidget window;
};

TEST_F(PortalFilePickerTest, TheDesktopsDialogChoosesTheFiles) {
  struct Case {
    const char* what;
    uint response;
    QStringList uris;
    QStringList paths;
  };
  // In the first case the percent-encoded file URL becomes a plain path with Korean letters and a
  // space, and the https entry drops out, leaving two paths of three. The last case carries a URI
  // on purpose: with a response other than 0 it must be ignored.
  const std::vector<Case> cases{
      {"chosen, in the portal's order; what is not a local file is left out", 0,
       {"file:///home/user/%ED%9A%8C%EC%9D%98%20%EC%9E%90%EB%A3%8C.pdf", "https://example.invalid/x",
        "file:///tmp/a.txt"},
       {QString::fromUtf8("/home/user/회의 자료.pdf"), "/tmp/a.txt"}},
      {"cancelled", 1, {}, {}},
      {"ended otherwise", 2, {"file:///tmp/a.txt"}, {}},
  };
  runPortal();
  // One picker serves all the cases, so a cancelled request must leave it ready for the next.
  FilePicker picker(window);
  picker.usePortal(std::make_unique<PortalFileChooser>(connect("viewer")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    portal.response = c.response;
    portal.uris = c.uris;
    const std::optional<QStringList> picked = pick(picker);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(*picked, c.paths);
    EXPECT_EQ(picker.openDialog(), nullptr) << "no dialog of our own besides the desktop's";
  }
  // One OpenFile for each case, so no pick asked twice or bypassed the portal.
  ASSERT_EQ(portal.calls.size(), cases.size());
  const QDBusMessage& call = portal.calls.front();
  EXPECT_EQ(call.interface(), PortalFileChooser::kInterface);
  // The portal's signature: parent window, title, options.
  ASSERT_EQ(call.arguments().size(), 3);
  EXPECT_EQ(call.arguments()[1].toString(), QString::fromUtf8(texts::kFilePickerTitle));
  // The map arrives as a packed QDBusArgument, which has to be unpacked with qdbus_cast.
  const QVariantMap options = qdbus_cast<QVariantMap>(call.arguments()[2]);
  EXPECT_EQ(options.value("accept_label").toString(), QString::fromUtf8("전송"));
  EXPECT_TRUE(options.value("multiple").toBool()) << "several files";
  // A missing key also reads as false, so the option may be left out.
  EXPECT_FALSE(options.value("directory").toBool()) << "no folders";
  EXPECT_TRUE(options.value("modal").toBool());
}

TEST_F(PortalFilePickerTest, WithoutAPortalQtsOwnDialogOpens) {
  FilePicker picker(window);
  // The bus runs but nobody has registered the portal's service on it, so the request fails and
  // the picker has to fall back.
  picker.usePortal(std::make_unique<PortalFileChooser>(connect("viewer")));
  std::optional<QStringList> picked;
  picker.pick([&](const QStringList& paths) { picked = paths; });
  ASSERT_TRUE(waitUntil([&] { return picker.openDialog() != nullptr; }, 5s));
  // The failed portal request must not count as an answer; the callback waits for the dialog that
  // replaces it.
  EXPECT_FALSE(picked.has_value());
  picker.openDialog()->reject();
  ASSERT_TRUE(waitUntil([&] { return picked.has_value(); }));
  EXPECT_TRUE(picked->isEmpty());
}

}  // namespace
}  // namespace quorvex::viewer
