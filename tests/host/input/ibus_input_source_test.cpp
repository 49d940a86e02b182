/*
 * Checks which input source service gets chosen and how the IBus one behaves against a private
 * daemon. The chooser tests steer the choice through the environment, with an address variable or
 * a bus file below a temporary configuration folder, and expect XKB when neither leads to a live
 * daemon. The daemon tests connect by address, select Hangul or English and read the engine back,
 * then let a second D-Bus client change it. The last test hands the connected service to an
 * InputControlEngine and follows its toggle reports. Engine changes are signalled asynchronously,
 * so results that depend on a callback are polled with a deadline.
 */
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "host/input/input_control_engine.hpp"
#include "common/keyboard/platform/ibus_address.hpp"
#include "common/keyboard/platform/ibus_input_source_service.hpp"
#include "common/keyboard/platform/input_source_service_factory.hpp"
#include "common/keyboard/platform/xkb_input_source_service.hpp"
#include "tests/fixtures/private_ibus_daemon.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/scoped_environment_variable.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/host/input/fake_accessibility_permission.hpp"
#include "tests/host/input/recording_input_event_poster.hpp"

namespace quorvex::host {
namespace {

using keyboard::IBusInputSourceService;
using keyboard::InputSourceService;
using keyboard::makeInputSourceService;
using keyboard::XkbInputSourceService;
using keyboard::ibusBusFileName;

using namespace std::chrono_literals;
using testing::PrivateIBusDaemon;
using testing::TempDir;

// No X server answers here, so the XKB fallback never touches a real display.
const std::string kNoDisplay = ":4077";

using testing::ScopedEnvironmentVariable;

// Takes the first word of the first file that has one; reading with >> also drops the newline,
// which would otherwise end up in the bus file name. An empty result means no such name can be
// built, and the bus file test then skips its remaining steps.
std::string machineId() {
  for (const char* path : {"/var/lib/dbus/machine-id", "/etc/machine-id"}) {
    std::ifstream file(path);
    std::string id;
    if (file >> id) return id;
  }
  return {};
}

// Writes the bus file ibus-daemon would leave for kNoDisplay under `config`.
void writeBusFile(const std::filesystem::path& config, const std::string& address, long pid) {
  const auto folder = config / "ibus" / "bus";
  std::filesystem::create_directories(folder);
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // chooser finds a complete file. Writing again replaces the earlier content.
  std::ofstream(folder / ibusBusFileName(machineId(), kNoDisplay))
      << "# bus file\nIBUS_ADDRESS=" << address << "\nIBUS_DAEMON_PID=" << pid << "\n";
}

// The pointer form of dynamic_cast gives null for another type instead of throwing, and null
// converts to false.
bool isIBus(const InputSourceService& service) { return dynamic_cast<const IBusInputSourceService*>(&service); }
bool isXkb(const InputSourceService& service) { return dynamic_cast<const XkbInputSourceService*>(&service); }

// Points XDG_CONFIG_HOME at a temporary folder, so bus files come from the test and not from the
// account that runs it. This base is fully constructed before a derived fixture's members, so the
// application object exists by the time the daemon member is built.
class InputSourceChooserTest : public ::testing::Test {
 protected:
  // Before any member: D-Bus needs the application object.
  InputSourceChooserTest() { testing::ensureCoreApplication(); }

  TempDir config;
  // Must stay below `config`, whose path it reads. Destruction runs in reverse, so the variable is
  // restored before the folder object goes away.
  ScopedEnvironmentVariable configHome{"XDG_CONFIG_HOME", config.path().string()};
};

TEST_F(InputSourceChooserTest, FallsBackToXkbWhenNoIBusAnswers) {
  struct Case {
    const char* what;
    std::optional<std::string> ibusAddress;
    std::optional<std::string> busFileAddress;
  };
  const Case cases[] = {
      {"nothing anywhere", std::nullopt, std::nullopt},
      {"address of a missing socket", "unix:path=/nonexistent/quorvex/ibus", std::nullopt},
      {"address that is not one", "this is not a d-bus address", std::nullopt},
      {"bus file of a missing socket", std::nullopt, "unix:path=/nonexistent/quorvex/ibus"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Otherwise a bus file written for one case would still be found by the next.
    std::filesystem::remove_all(config.path() / "ibus");
    // The test's own process id names a live process, so the missing socket is what has to rule
    // this file out.
    if (c.busFileAddress) writeBusFile(config.path(), *c.busFileAddress, ::getpid());
    ScopedEnvironmentVariable address("IBUS_ADDRESS", c.ibusAddress);
    const auto service = makeInputSourceService(kNoDisplay, 500ms);
    ASSERT_NE(service, nullptr);
    EXPECT_TRUE(isXkb(*service));
    // Without an X server there is no source and nothing to select; neither may crash.
    EXPECT_EQ(service->currentSourceId(), "");
    service->selectSource(true);
  }
}

class IBusInputSourceTest : public InputSourceChooserTest {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so the tests below can rely on a
  // started daemon.
  void SetUp() override {
    ASSERT_TRUE(daemon.started()) << daemon.failure();
  }

  PrivateIBusDaemon daemon;
};

TEST_F(IBusInputSourceTest, ChooserFindsTheDaemonByAddressOrBusFile) {
  {
    ScopedEnvironmentVariable address("IBUS_ADDRESS", daemon.address());
    const auto service = makeInputSourceService(kNoDisplay);
    EXPECT_TRUE(isIBus(*service));
  }
  ScopedEnvironmentVariable noAddress("IBUS_ADDRESS", std::nullopt);
  if (machineId().empty()) GTEST_SKIP() << "no machine id for bus files";
  // With the variable unset, the bus file is the one remaining way to the daemon.
  writeBusFile(config.path(), daemon.address(), ::getpid());
  EXPECT_TRUE(isIBus(*makeInputSourceService(kNoDisplay)));
  // A bus file whose daemon is gone is ignored even though the socket still answers.
  pid_t gone = ::fork();
  // The child leaves through _exit so that it runs neither the test framework's exit handlers nor
  // the destructors of the fixture it was forked with.
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  // The child has been reaped, so its id no longer belongs to a running process. The address is
  // the same working one as before, which leaves the process id as the sole reason for the switch
  // to XKB.
  writeBusFile(config.path(), daemon.address(), gone);
  EXPECT_TRUE(isXkb(*makeInputSourceService(kNoDisplay)));
}

// The order covers changes both ways and a repeated selection of Hangul. The id is read straight
// after selectSource returns, without waiting for a signal.
TEST_F(IBusInputSourceTest, SelectsHangulAndEnglishEngines) {
  auto service = IBusInputSourceService::connect(daemon.address(), 2s);
  ASSERT_NE(service, nullptr);
  for (const bool korean : {true, false, true, true, false}) {
    SCOPED_TRACE(korean);
    service->selectSource(korean);
    EXPECT_EQ(service->currentSourceId(), korean ? "hangul" : "xkb:us::eng");
    EXPECT_EQ(InputControlEngine::isKoreanSourceId(service->currentSourceId()), korean);
  }
}

TEST_F(IBusInputSourceTest, ReportsEngineChangesMadeByOtherClients) {
  auto service = IBusInputSourceService::connect(daemon.address(), 2s);
  ASSERT_NE(service, nullptr);
  service->selectSource(false);
  int changes = 0;
  service->setOnSourceChanged([&] { ++changes; });

  // Another IBus client (the desktop's own switcher) changes the engine.
  const QString other = QStringLiteral("quorvex-test-other-client");
  {
    // The inner block ends the life of this connection object before disconnectFromBus closes the
    // named connection, as Qt asks for.
    QDBusConnection connection = QDBusConnection::connectToBus(QString::fromStdString(daemon.address()), other);
    ASSERT_TRUE(connection.isConnected());
    QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.IBus", "/org/freedesktop/IBus",
                                                       "org.freedesktop.IBus", "SetGlobalEngine");
    call.setArguments({QStringLiteral("hangul")});
    // Blocks for up to 5 seconds, so a refused call shows up here with its error and not later as
    // a missing change.
    const QDBusMessage reply = connection.call(call, QDBus::Block, 5000);
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  }
  QDBusConnection::disconnectFromBus(other);
  EXPECT_TRUE(testing::waitUntil([&] { return changes > 0; }, 3s));
  EXPECT_EQ(service->currentSourceId(), "hangul");
}

TEST_F(IBusInputSourceTest, ToggleThroughTheEngineReportsTheNewState) {
  auto service = IBusInputSourceService::connect(daemon.address(), 2s);
  ASSERT_NE(service, nullptr);
  bool selectionHeard = false;
  service->setOnSourceChanged([&] { selectionHeard = true; });
  // Starting from English makes the first toggle go to Korean. The wait that follows uses up the
  // signal of this selection before the engine takes over the service, so it cannot be mistaken
  // for a toggle report.
  service->selectSource(false);
  ASSERT_TRUE(testing::waitUntil([&] { return selectionHeard; })) << "the change signal of that selection goes by first";
  auto accessibility = std::make_shared<testing::FakeAccessibilityPermission>();
  accessibility->trusted = false;  // no key chord: the engine selects the source directly
  InputControlEngine engine(
      std::make_unique<testing::RecordingInputEventPoster>(std::make_shared<testing::RecordingInputEventPoster::Log>()),
      std::move(service), accessibility);
  std::vector<bool> reports;
  engine.setOnInputSourceChanged([&](bool isKorean) { reports.push_back(isKorean); });

  engine.toggleKoreanEnglishInput();
  ASSERT_TRUE(testing::waitUntil([&] { return !reports.empty(); }));
  EXPECT_TRUE(reports.front());
  engine.toggleKoreanEnglishInput();
  // Searches the whole list because a single toggle may be reported more than once; a strict count
  // would fail on such a repeat.
  EXPECT_TRUE(testing::waitUntil([&] { return std::find(reports.begin(), reports.end(), false) != reports.end(); }))
      << "toggling again reports English";
}

}  // namespace
}  // namespace quorvex::host
