/*
 * Checks how files go out over a control channel as runs of file_start, file_chunk and file_end
 * messages, and how a run reacts to a full channel, a refusal or a read failure. A fake channel
 * records the messages and lets a test set how many bytes count as buffered. The tests write files
 * to a temporary directory, hand the paths to send() and run the event loop until sending() turns
 * false, since the work goes on after send() returns. The record is then compared by message type
 * or rebuilt into files.
 */
#include "viewer/app/screens/session/file_transfer_sender.hpp"

#include <gtest/gtest.h>

#include <QTimer>
#include <fstream>
#include <random>
#include <regex>

#include "common/protocol/base64.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/fixtures/temp_dir.hpp"
#include "tests/viewer/session/session_fakes.hpp"

namespace quorvex::viewer::testing {
namespace {

using namespace std::chrono_literals;
using quorvex::testing::waitUntil;

class FileTransferSenderTest : public ::testing::Test {
 protected:
  // The stream is a temporary that closes at the end of its statement, so the bytes are on disk
  // before the path is returned. Binary mode keeps random bytes unchanged.
  QString write(const std::string& name, const std::string& bytes) {
    const auto path = dir.path() / name;
    std::ofstream(path, std::ios::binary) << bytes;
    return QString::fromStdString(path.string());
  }

  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  static std::string randomBytes(std::size_t size) {
    std::mt19937 generator(7);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = char(generator());
    return bytes;
  }

  // Watches the fixture's own sender only; tests that build another one wait on that one directly.
  bool finished() { return waitUntil([&] { return !sender.sending(); }, 10s); }

  // Every file as the host would rebuild it from the messages: name → bytes.
  std::vector<std::pair<std::string, std::string>> reassemble() const {
    std::vector<std::pair<std::string, std::string>> files;
    for (const Json& message : channel.sentMessages()) {
      const std::string type = message["type"];
      if (type == "file_start") files.emplace_back(message["fileName"], "");
      // A chunk is added to the latest file_start, which holds because files go one after another
      // and a start comes before its chunks.
      if (type == "file_chunk") {
        const auto decoded = decodeBase64(message["data"].get<std::string>());
        files.back().second.append(decoded->begin(), decoded->end());
      }
    }
    return files;
  }

  std::vector<std::string> types() const {
    std::vector<std::string> list;
    for (const Json& message : channel.sentMessages()) list.push_back(message["type"]);
    return list;
  }

  // Members are destroyed in reverse order, so the sender goes before the channel it refers to and
  // before the directory it reads from.
  quorvex::testing::TempDir dir;
  FakeControlChannel channel;
  FileTransferSender sender{channel};
};

TEST_F(FileTransferSenderTest, EmptyFileAndOneByteOverAChunk) {
  const QString empty = write("empty.bin", "");
  // One byte more than 16,384 makes two chunks, of 16,384 bytes and of 1 byte.
  const std::string content = randomBytes(16'385);
  const QString odd = write("odd 파일.bin", content);
  ASSERT_TRUE(sender.send({empty, odd}));
  ASSERT_TRUE(finished());
  // An empty file still gets its start and end, with no chunk between them.
  EXPECT_EQ(types(), (std::vector<std::string>{"file_start", "file_end", "file_start", "file_chunk", "file_chunk",
                                               "file_end"}));
  const auto messages = channel.sentMessages();
  EXPECT_EQ(messages[0]["totalBytes"], 0);
  EXPECT_EQ(messages[2]["totalBytes"], 16'385);
  EXPECT_EQ(messages[2]["fileName"], "odd 파일.bin");
  EXPECT_EQ(decodeBase64(messages[3]["data"].get<std::string>())->size(), 16'384u);
  EXPECT_EQ(decodeBase64(messages[4]["data"].get<std::string>())->size(), 1u);
  const auto files = reassemble();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1].second, content);

  // The last digit is the file's place in the batch: 0 for the empty file, 1 for the second.
  const std::regex transferId(R"(tx_\d{16}_(\d))");
  std::smatch match;
  const std::string first = messages[0]["transferId"];
  const std::string second = messages[2]["transferId"];
  ASSERT_TRUE(std::regex_match(first, match, transferId)) << first;
  EXPECT_EQ(match[1], "0");
  ASSERT_TRUE(std::regex_match(second, match, transferId)) << second;
  EXPECT_EQ(match[1], "1");
  EXPECT_EQ(messages[1]["transferId"], first);
  for (std::size_t i = 3; i < messages.size(); ++i) EXPECT_EQ(messages[i]["transferId"], second);
}

TEST_F(FileTransferSenderTest, MissingPathsAreSkippedQuietly) {
  const QString present = write("present.txt", "hello");
  // A path that does not exist and a directory are both passed over, and send() still accepts the
  // batch for the one real file.
  ASSERT_TRUE(sender.send({"/nonexistent/gone.txt", QString::fromStdString(dir.path().string()), present}));
  ASSERT_TRUE(finished());
  const auto files = reassemble();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0], (std::pair<std::string, std::string>{"present.txt", "hello"}));
}

TEST_F(FileTransferSenderTest, AReadFailureEndsTheBatchWithANotice) {
  // A file that opens but cannot be read, whatever rights the test runs with.
  const QString unreadable = QStringLiteral("/proc/self/mem");
  const QString after = write("after.txt", "later");
  QString notice;
  QObject::connect(&sender, &FileTransferSender::failed, [&](const QString& text) { notice = text; });
  ASSERT_TRUE(sender.send({unreadable, after}));
  ASSERT_TRUE(finished());
  // The length check asks for text after the fixed prefix, so a notice without a reason fails.
  EXPECT_TRUE(notice.startsWith(QStringLiteral("⚠️ 파일 전송 중 오류: ")) && notice.size() > 16) << notice.toStdString();
  // The start goes out before the first read, so it is there even though the read fails; no
  // file_end follows for the broken file.
  EXPECT_EQ(types(), (std::vector<std::string>{"file_start"})) << "the files after a failure are not sent";
}

TEST_F(FileTransferSenderTest, WaitsWhileTheChannelIsFullAndGivesUpWaitingAfterABound) {
  FileTransferSender::Timings timings;
  // With 5 waits of 1 ms, the three chunks together hold the transfer for roughly 15 ms.
  timings.backPressureWait = 1ms;
  timings.maxWaitsPerChunk = 5;
  FileTransferSender bounded(channel, timings);
  const std::string content = randomBytes(3 * 16'384);
  // One byte above the limit is enough to count as full, and the fake keeps this value until the
  // test changes it.
  channel.buffered = FileTransferSender::kBackPressureBytes + 1;
  ASSERT_TRUE(bounded.send({write("three.bin", content)}));
  // Each chunk waits its five turns while the buffer stays full, then goes regardless.
  ASSERT_TRUE(waitUntil([&] { return !bounded.sending(); }, 5s));
  EXPECT_EQ(reassemble().at(0).second, content);

  // With room freed in time, the sender goes on at once.
  channel.sent.clear();
  FileTransferSender patient(channel);  // 8 ms, 250 waits: two seconds of patience
  channel.buffered = FileTransferSender::kBackPressureBytes + 1;
  ASSERT_TRUE(patient.send({write("two.bin", randomBytes(2 * 16'384))}));
  // 100 ms is far below the two seconds of patience, so a chunk seen now would mean the limit was
  // ignored.
  quorvex::testing::runEventsFor(100ms);
  EXPECT_EQ(types(), (std::vector<std::string>{"file_start"})) << "a chunk went out while the buffer was full";
  // No drain notice is given here, so the sender has to find the room by itself at one of its 8 ms
  // turns.
  channel.buffered = 0;
  ASSERT_TRUE(waitUntil([&] { return !patient.sending(); }, 2s));
  EXPECT_EQ(types(), (std::vector<std::string>{"file_start", "file_chunk", "file_chunk", "file_end"}));
}

TEST_F(FileTransferSenderTest, AFileTheHostRefusesStopsAndTheNextGoes) {
  FileTransferSender::Timings timings;
  timings.backPressureWait = 1h;  // the first file waits on a full channel until refused
  FileTransferSender held(channel, timings);
  channel.buffered = FileTransferSender::kBackPressureBytes + 1;
  const std::string second = randomBytes(100);
  ASSERT_TRUE(held.send({write("huge.bin", randomBytes(4 * 16'384)), write("small.bin", second)}));
  // The id is known only once the first file_start is out, so the test waits for that message
  // before refusing.
  ASSERT_TRUE(waitUntil([&] { return !types().empty(); }, 2s));
  const std::string refusedId = channel.sentMessages().front()["transferId"];
  // An id that does not match returns false and leaves the running transfer alone.
  EXPECT_FALSE(held.refused("tx_other")) << "another transfer's refusal stopped this one";

  ASSERT_TRUE(held.refused(refusedId));
  // The next file obeys the same hour-long wait, so the buffer is emptied before the event loop
  // runs again.
  channel.buffered = 0;
  ASSERT_TRUE(waitUntil([&] { return !held.sending(); }, 5s));
  for (const Json& message : channel.sentMessages()) {
    // The refused file's start went out before the refusal, so only later messages with its id
    // count as a failure.
    if (message["type"] != "file_start" && message.value("transferId", "") == refusedId) {
      ADD_FAILURE() << "the refused file went on: " << message["type"];
    }
  }
  const auto files = reassemble();
  // The refused file's start still makes an entry, with no content, which puts small.bin at index
  // 1.
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(files[1], std::make_pair(std::string("small.bin"), second)) << "the next file did not go whole";
  EXPECT_FALSE(held.refused(refusedId)) << "a refusal after the batch did something";
}

TEST_F(FileTransferSenderTest, ADrainedChannelEndsTheWaitAtOnce) {
  FileTransferSender::Timings timings;
  timings.backPressureWait = 1h;  // only the drain notice can end this wait
  // This local hides the fixture's sender, so finished() would watch the wrong one and the test
  // waits by hand below.
  FileTransferSender sender(channel, timings);
  EXPECT_EQ(channel.lowThreshold, FileTransferSender::kBackPressureBytes) << "the channel was not asked to tell";
  channel.buffered = FileTransferSender::kBackPressureBytes + 1;
  ASSERT_TRUE(sender.send({write("one.bin", randomBytes(100))}));
  quorvex::testing::runEventsFor(50ms);
  EXPECT_EQ(types(), (std::vector<std::string>{"file_start"}));
  // The count drops before the notice, so a sender that looks at the buffer again on the notice
  // finds room.
  channel.buffered = 0;
  sender.channelDrained();
  ASSERT_TRUE(waitUntil([&] { return !sender.sending(); }, 2s));
  EXPECT_EQ(types(), (std::vector<std::string>{"file_start", "file_chunk", "file_end"}));
}

TEST_F(FileTransferSenderTest, ABatchRunsAloneAndYieldsToTheEventLoop) {
  // 4 MiB is 256 chunks of 16,384 bytes, enough for the timer to fire midway and for the limit of
  // 40 progress reports to mean something.
  const std::string big = randomBytes(4 * 1024 * 1024);
  ASSERT_TRUE(sender.send({write("big.bin", big)}));
  // send() returns false while a batch runs; it does not queue the new files.
  EXPECT_FALSE(sender.send({write("second.bin", "x")})) << "a second batch started during the first";
  // The loop keeps turning during the transfer: a timer set now fires before the end.
  bool timerFired = false;
  bool sendingWhenFired = false;
  // A zero timeout fires once the event loop gets a turn, so sending() is still true then only if
  // the transfer yields between chunks.
  QTimer::singleShot(0, [&] {
    timerFired = true;
    sendingWhenFired = sender.sending();
  });
  std::vector<double> progress;
  QObject::connect(&sender, &FileTransferSender::stateChanged, [&] { progress.push_back(sender.progress()); });
  ASSERT_TRUE(finished());
  EXPECT_TRUE(timerFired && sendingWhenFired) << "the transfer held the event loop";
  EXPECT_EQ(reassemble().at(0).second, big);
  EXPECT_LE(progress.size(), 40u) << "progress is reported in steps, not per chunk";
  EXPECT_EQ(sender.fileName(), QString());
}

}  // namespace
}  // namespace quorvex::viewer::testing
