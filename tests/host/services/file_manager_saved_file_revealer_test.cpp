/*
 * Runs the revealer against a private session bus. The fixture opens two named connections to it,
 * one for a fake file manager and one for the revealer. The first test reads the recorded call
 * back to check its interface, member and arguments. The second has no file manager on the bus and
 * checks that no xdg-open is started instead.
 */
#include "host/services/platform/file_manager_saved_file_revealer.hpp"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QStringList>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/fixtures/private_session_bus.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::host {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using quorvex::testing::waitUntil;

// The desktop's file manager as the bus sees it: it records every call it gets.
class RecordingFileManager final : public QDBusVirtualObject {
 public:
  QString introspect(const QString&) const override { return {}; }
  // Returning true tells Qt the message was handled; on false it would answer the caller with an
  // error.
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    calls.push_back(message);
    connection.send(message.createReply());
    return true;
  }
  std::vector<QDBusMessage> calls;
};

class FileManagerSavedFileRevealerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quorvex::testing::ensureCoreApplication();
    if (!bus.started()) GTEST_SKIP() << bus.failure();
  }

  void TearDown() override {
    // Qt keeps connections by name for the whole process. Without this, connectToBus in the next
    // test would hand back the old connection and ignore the new bus address.
    QDBusConnection::disconnectFromBus(QStringLiteral("file-manager"));
    QDBusConnection::disconnectFromBus(QStringLiteral("host-agent"));
  }

  QDBusConnection connect(const char* name) {
    return QDBusConnection::connectToBus(QString::fromStdString(bus.address()), QString::fromLatin1(name));
  }

  quorvex::testing::PrivateSessionBus bus;
};

TEST_F(FileManagerSavedFileRevealerTest, AsksTheRunningFileManagerToShowTheFile) {
  RecordingFileManager fileManager;
  QDBusConnection fileManagerSide = connect("file-manager");
  ASSERT_TRUE(fileManagerSide.registerVirtualObject(QString::fromLatin1(FileManagerSavedFileRevealer::kPath), &fileManager));
  ASSERT_TRUE(fileManagerSide.registerService(QString::fromLatin1(FileManagerSavedFileRevealer::kService)));

  FileManagerSavedFileRevealer revealer(connect("host-agent"));
  revealer.reveal("/home/user/Downloads/Quorvex/회의 자료 (1).pdf");
  ASSERT_TRUE(waitUntil([&] { return !fileManager.calls.empty(); }, 5s)) << "the file manager was never asked";
  const QDBusMessage& call = fileManager.calls.front();
  EXPECT_EQ(call.interface().toStdString(), FileManagerSavedFileRevealer::kInterface);
  EXPECT_EQ(call.member().toStdString(), "ShowItems");
  ASSERT_EQ(call.arguments().size(), 2);
  // The path travels as a file URL in percent-encoded UTF-8: 회 becomes %ED%9A%8C and a space %20,
  // while the parentheses stay as they are.
  EXPECT_EQ(call.arguments()[0].toStringList(),
            QStringList{"file:///home/user/Downloads/Quorvex/%ED%9A%8C%EC%9D%98%20%EC%9E%90%EB%A3%8C%20(1).pdf"});
  EXPECT_EQ(call.arguments()[1].toString(), QString());
}

TEST_F(FileManagerSavedFileRevealerTest, WithoutAFileManagerNothingIsOpened) {
  // Whatever the desktop would open a folder with is played by an xdg-open that leaves a mark.
  quorvex::testing::TempDir tools;
  const fs::path mark = tools / "opened";
  {
    std::ofstream script(tools / "xdg-open");
    script << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
  }
  fs::permissions(tools / "xdg-open", fs::perms::owner_all);
  // Copied into a string, since setenv may invalidate what getenv returned.
  const std::string oldPath = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
  ::setenv("PATH", (tools.path().string() + ":" + oldPath).c_str(), 1);

  FileManagerSavedFileRevealer revealer(connect("host-agent"));
  revealer.reveal("/home/user/Downloads/Quorvex/a.txt");
  // A connection name that was never opened gives a disconnected QDBusConnection, so this covers
  // having no session bus.
  FileManagerSavedFileRevealer(QDBusConnection(QStringLiteral("no-bus-at-all"))).reveal("/tmp/b.txt");
  // Absence can't be waited for, so a late start gets half a second to leave its mark.
  quorvex::testing::runEventsFor(500ms);
  ::setenv("PATH", oldPath.c_str(), 1);
  EXPECT_FALSE(fs::exists(mark)) << "a program was started to show the file";
}

}  // namespace
}  // namespace quorvex::host
