/*
 * Exercises receiving files in chunks: a transfer starts with an id, a name and a declared size,
 * is filled by chunks and is then finished or cancelled. Until then its bytes sit in a .part file
 * in the save folder; a successful finish leaves the file under its final name and tells the
 * revealer. The tests look into the folder as well as at the results, so leftovers and misplaced
 * files show up. Name cleaning, id checks and the removal of stale .part files are static and need
 * no transfer.
 */
#include "host/services/host_file_receiver.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <regex>
#include <vector>

#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::host {
namespace {

namespace fs = std::filesystem;

// The receiver owns its revealer, so the paths go into a vector shared with the fixture, which can
// read them afterwards.
class RecordingRevealer final : public SavedFileRevealer {
 public:
  explicit RecordingRevealer(std::shared_ptr<std::vector<fs::path>> revealed) : revealed_(std::move(revealed)) {}
  void reveal(const fs::path& savedFile) override { revealed_->push_back(savedFile); }

 private:
  std::shared_ptr<std::vector<fs::path>> revealed_;
};

class HostFileReceiverTest : public ::testing::Test {
 protected:
  HostFileReceiverTest()
      : saveDir(temp / "Downloads" / "Quorvex"),
        receiver(saveDir, std::make_unique<RecordingRevealer>(revealed)) {}

  // Sorted because directory iteration has no fixed order; a missing folder counts as empty.
  std::vector<std::string> filesInSaveDir() const {
    std::vector<std::string> names;
    if (!fs::exists(saveDir)) return names;
    for (const auto& entry : fs::directory_iterator(saveDir)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  static std::string contentOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // Declares exactly the size it sends, in a single chunk, so the size checks don't get in the way
  // of what a test is about.
  FileTransferResult receive(const std::string& id, const std::string& name, const std::string& content) {
    EXPECT_TRUE(receiver.startTransfer(id, name, content.size()).ok());
    receiver.appendChunk(id, bytesOf(content));
    return receiver.finishTransfer(id);
  }

  // Members are built in this order and destroyed in reverse. saveDir is made from temp, and the
  // receiver takes saveDir and revealed, so the receiver must stay last; it is then also destroyed
  // first, while temp still exists.
  testing::TempDir temp;
  fs::path saveDir;
  std::shared_ptr<std::vector<fs::path>> revealed = std::make_shared<std::vector<fs::path>>();
  HostFileReceiver receiver;
};

TEST(TransferIdTest, LettersDigitsUnderscoreAndHyphenUpTo64) {
  // "Ab9_-" has 5 characters, so with 59 more it is exactly 64 long and valid; 65 is one too many.
  // Letters means ASCII letters: the Hangul id is refused.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"t1", true},
      {std::string(64, 'a'), true},
      {"Ab9_-" + std::string(59, 'z'), true},
      {std::string(65, 'a'), false},
      {"", false},
      {"has space", false},
      {"line\r\n", false},
      {"dot.dot", false},
      {"슬래시", false},
      {"a/b", false},
  };
  for (const auto& [id, valid] : cases) {
    EXPECT_EQ(HostFileReceiver::isValidTransferId(id), valid) << "\"" << id << "\"";
  }
}

TEST(SanitizeFileNameTest, Examples) {
  // Only the last path part counts, so "../../etc/passwd" gives "passwd". A backslash is not a
  // separator but is replaced like a colon: C:\temp\a.txt has three such characters and becomes
  // C__temp_a.txt. Control characters and the direction marks U+202E, U+200F and U+2066 vanish,
  // and an invalid byte turns into U+FFFD. A name with nothing left, such as "." or blanks,
  // becomes DroppedFile. The last literal is split because the b of "byte" would be read as
  // another hex digit.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"report.pdf", "report.pdf"},
      {"../../etc/passwd", "passwd"},
      {"C:\\temp\\a.txt", "C__temp_a.txt"},
      {"  .hidden  ", "hidden"},
      {"...", "_."},
      {"     ", "DroppedFile"},
      {"", "DroppedFile"},
      {"/", "_"},
      {"a/b/", "b"},
      {"evil\xE2\x80\xAEtxt.exe", "eviltxt.exe"},
      {"\xE2\x80\x8Fright\xE2\x81\xA6.txt", "right.txt"},
      {"line\nbreak\x01.txt", "linebreak.txt"},
      {"..", "_"},
      {".", "DroppedFile"},
      {"a:b", "a_b"},
      {"사진 1.jpg", "사진 1.jpg"},
      {"bad\xFF" "byte", "bad\xEF\xBF\xBD" "byte"},
  };
  for (const auto& [raw, expected] : cases) {
    EXPECT_EQ(HostFileReceiver::sanitizeFileName(raw), expected) << "\"" << raw << "\"";
  }
}

TEST(SanitizeFileNameTest, LongNamesAreCutBetweenCharacters) {
  EXPECT_EQ(HostFileReceiver::sanitizeFileName(std::string(300, 'a')), std::string(180, 'a'));
  // 180 Hangul syllables would be 540 bytes: the name is cut to what a Linux file name holds.
  std::string hangul;
  for (int i = 0; i < 200; ++i) hangul += "가";
  // 200 syllables of 3 bytes are 600 bytes; 240 bytes hold 80 whole ones. With the 14 bytes of a
  // tag such as .0123ABCD.part the name has 254 bytes, just within the 255 that Linux allows.
  const std::string cut = HostFileReceiver::sanitizeFileName(hangul);
  EXPECT_EQ(cut.size(), 240u);
  EXPECT_EQ(cut.substr(0, 3), "가");
}

TEST_F(HostFileReceiverTest, HostileNamesNeverLeaveTheSaveFolder) {
  // The NUL case is given its length of 8, since a plain literal would end at the NUL. "/" and
  // ".." both clean up to "_", so the loop also relies on colliding names getting a free one.
  const std::vector<std::string> hostile = {
      "../../../../tmp/escape",
      "..\\..\\windows\\system32",
      "/etc/passwd",
      "/",
      "//",
      "../",
      "..",
      ".",
      "./..",
      "foo/../../bar",
      "%2e%2e%2fetc",
      "\xE2\x80\xAE../..",
      std::string("nul\0byte", 8),
      "~/.ssh/authorized_keys",
      "C:..\\..\\x",
      std::string(1000, '.') + "/x",
      std::string(400, '/'),
  };
  int index = 0;
  for (const auto& name : hostile) {
    const std::string id = "hostile" + std::to_string(index++);
    const auto result = receive(id, name, "data");
    ASSERT_TRUE(result.savedPath.has_value()) << "\"" << name << "\": " << result.error.value_or("");
    const fs::path saved(*result.savedPath);
    EXPECT_EQ(saved.parent_path(), saveDir) << "\"" << name << "\" was saved outside the folder";
    EXPECT_NE(saved.filename().string().front(), '.') << "\"" << name << "\" became a hidden file";
    EXPECT_EQ(contentOf(saved), "data");
  }
  EXPECT_FALSE(fs::exists(temp / "Downloads" / "escape"));
  EXPECT_FALSE(fs::exists(temp / "escape"));
}

TEST_F(HostFileReceiverTest, CompleteFileLandsUnderItsNameAndIsRevealed) {
  ASSERT_TRUE(receiver.startTransfer("t1", "../report.pdf", 10).ok());
  receiver.appendChunk("t1", bytesOf("hello "));
  receiver.appendChunk("t1", bytesOf("pdf!"));
  const auto result = receiver.finishTransfer("t1");
  EXPECT_EQ(result, (FileTransferResult{"report.pdf", (saveDir / "report.pdf").string(), std::nullopt}));
  EXPECT_EQ(contentOf(saveDir / "report.pdf"), "hello pdf!");
  EXPECT_EQ(filesInSaveDir(), std::vector<std::string>{"report.pdf"}) << "no .part file may stay behind";
  EXPECT_EQ(*revealed, std::vector<fs::path>{saveDir / "report.pdf"});
}

TEST_F(HostFileReceiverTest, PartialFileIsPrivateAndNamedAfterTheFile) {
  ASSERT_TRUE(receiver.startTransfer("t1", "report.pdf", 10).ok());
  const auto files = filesInSaveDir();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_TRUE(std::regex_match(files[0], std::regex(R"(report\.pdf\.[0-9A-F]{8}\.part)"))) << files[0];
  struct stat info {};
  ASSERT_EQ(::stat((saveDir / files[0]).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(HostFileReceiverTest, StartTransferRefusals) {
  struct Case {
    std::string id;
    std::uint64_t totalBytes;
    int code;
    std::string description;
  };
  // 4'294'967'297 is one byte over 4 GiB; the start after the loop shows that 4'294'967'296 itself
  // is accepted.
  const std::vector<Case> cases = {
      {"has space", 10, 400, "잘못된 전송 식별자입니다."},
      {std::string(65, 'a'), 10, 400, "잘못된 전송 식별자입니다."},
      {"t1", 4'294'967'297, 413, "허용되지 않는 파일 크기입니다 (최대 4GB)"},
  };
  for (const auto& testCase : cases) {
    const auto result = receiver.startTransfer(testCase.id, "a.txt", testCase.totalBytes);
    ASSERT_FALSE(result.ok()) << testCase.id << " " << testCase.totalBytes;
    EXPECT_EQ(result.error(), (Error{"HostFileReceiver", testCase.code, testCase.description}));
  }
  EXPECT_TRUE(receiver.startTransfer(std::string(64, 'a'), "a.txt", 4'294'967'296).ok());
  EXPECT_EQ(receiver.finishTransfer("t1"), (FileTransferResult{"unknown", std::nullopt, "전송 세션을 찾을 수 없습니다."}))
      << "a refused file has no transfer to finish";
}

TEST_F(HostFileReceiverTest, AnEmptyFileIsSavedLikeAnyOther) {
  ASSERT_TRUE(receiver.startTransfer("e1", "empty.txt", 0).ok()) << "an empty file is a file";
  EXPECT_EQ(receiver.finishTransfer("e1"), (FileTransferResult{"empty.txt", (saveDir / "empty.txt").string(), std::nullopt}));
  EXPECT_EQ(filesInSaveDir(), std::vector<std::string>{"empty.txt"});
  EXPECT_EQ(contentOf(saveDir / "empty.txt"), "");
  EXPECT_EQ(*revealed, std::vector<fs::path>{saveDir / "empty.txt"});
}

TEST_F(HostFileReceiverTest, AtMostFourInFlightAndARepeatedIdRestarts) {
  for (const char* id : {"a", "b", "c", "d"}) ASSERT_TRUE(receiver.startTransfer(id, "f.txt", 5).ok());
  const auto fifth = receiver.startTransfer("e", "f.txt", 5);
  ASSERT_FALSE(fifth.ok());
  EXPECT_EQ(fifth.error(), (Error{"HostFileReceiver", 429, "동시 파일 전송 한도(4개)를 초과했습니다."}));

  receiver.appendChunk("a", bytesOf("old"));
  const auto before = filesInSaveDir();
  // All four slots are taken, so this passes only if the restart reuses the slot of its own id.
  ASSERT_TRUE(receiver.startTransfer("a", "f.txt", 5).ok()) << "restarting an id in flight is not a new transfer";
  const auto after = filesInSaveDir();
  EXPECT_EQ(after.size(), 4u) << "the old .part file should be deleted";
  EXPECT_NE(before, after);
  // The restart counts from zero: the 3 old bytes plus these 5 would be 8 and overflow the
  // declared 5.
  receiver.appendChunk("a", bytesOf("fresh"));
  EXPECT_EQ(receiver.finishTransfer("a").savedPath, (saveDir / "f.txt").string());
  EXPECT_EQ(contentOf(saveDir / "f.txt"), "fresh");
}

TEST_F(HostFileReceiverTest, FreeNamesForCollisions) {
  fs::create_directories(saveDir);
  std::ofstream(saveDir / "a.txt") << "existing";
  EXPECT_EQ(receive("t1", "a.txt", "one").savedPath, (saveDir / "a (1).txt").string());
  EXPECT_EQ(receive("t2", "a.txt", "two").savedPath, (saveDir / "a (2).txt").string());
  EXPECT_EQ(receive("t3", "README", "r").savedPath, (saveDir / "README").string());
  EXPECT_EQ(receive("t4", "README", "r").savedPath, (saveDir / "README (1)").string());
  EXPECT_EQ(receive("t5", "archive.tar.gz", "x").savedPath, (saveDir / "archive.tar.gz").string());
  EXPECT_EQ(receive("t6", "archive.tar.gz", "x").savedPath, (saveDir / "archive.tar (1).gz").string());
  EXPECT_EQ(contentOf(saveDir / "a.txt"), "existing") << "an existing file was overwritten";
}

TEST_F(HostFileReceiverTest, ADanglingSymlinkIsNotWrittenThrough) {
  fs::create_directories(saveDir);
  // The link's target doesn't exist, so a check that follows links would call the name free, and
  // writing would create outside.txt. The link itself has to count as taken.
  fs::create_symlink(temp / "outside.txt", saveDir / "link.txt");
  const auto result = receive("t1", "link.txt", "data");
  EXPECT_EQ(result.savedPath, (saveDir / "link (1).txt").string());
  EXPECT_FALSE(fs::exists(temp / "outside.txt"));
}

TEST_F(HostFileReceiverTest, AllNineHundredNinetyNineTakenGetsARandomPrefix) {
  fs::create_directories(saveDir);
  std::ofstream(saveDir / "n.txt");
  // Together with n.txt this takes 1000 names, the plain one and the numbers 1 to 999, after which
  // the receiver falls back to a prefix of six hex digits.
  for (int i = 1; i <= 999; ++i) std::ofstream(saveDir / ("n (" + std::to_string(i) + ").txt"));
  const auto saved = fs::path(*receive("t1", "n.txt", "x").savedPath);
  EXPECT_TRUE(std::regex_match(saved.filename().string(), std::regex(R"([0-9A-F]{6}_n\.txt)"))) << saved;
}

TEST_F(HostFileReceiverTest, OverflowingChunkDropsTheTransfer) {
  ASSERT_TRUE(receiver.startTransfer("t1", "a.txt", 4).ok());
  receiver.appendChunk("t1", bytesOf("abc"));
  // 3 + 2 = 5 bytes exceed the declared 4. The whole transfer is dropped at once, not just the
  // extra chunk, so finishing it later finds no session.
  receiver.appendChunk("t1", bytesOf("de"));
  EXPECT_TRUE(filesInSaveDir().empty()) << "the .part file should be deleted";
  EXPECT_EQ(receiver.finishTransfer("t1"), (FileTransferResult{"unknown", std::nullopt, "전송 세션을 찾을 수 없습니다."}));
}

TEST_F(HostFileReceiverTest, ShortFileReportsTheMismatch) {
  ASSERT_TRUE(receiver.startTransfer("t1", "../short.txt", 10).ok());
  receiver.appendChunk("t1", bytesOf("abc"));
  // Neither an empty chunk nor one for an unknown id changes anything: t1 still has 3 of its 10
  // bytes.
  receiver.appendChunk("t1", {});
  receiver.appendChunk("unknown", bytesOf("zzz"));
  // A known transfer that fails is reported under its cleaned name; "unknown" is for ids without a
  // session.
  EXPECT_EQ(receiver.finishTransfer("t1"),
            (FileTransferResult{"short.txt", std::nullopt, "전송된 파일 크기가 선언된 크기와 일치하지 않습니다."}));
  EXPECT_TRUE(filesInSaveDir().empty());
  EXPECT_TRUE(revealed->empty());
}

TEST_F(HostFileReceiverTest, FinishWithAnInvalidId) {
  EXPECT_EQ(receiver.finishTransfer("bad id"), (FileTransferResult{"unknown", std::nullopt, "잘못된 전송 식별자입니다."}));
}

TEST_F(HostFileReceiverTest, CancelDeletesPartialFiles) {
  ASSERT_TRUE(receiver.startTransfer("t1", "a.txt", 10).ok());
  ASSERT_TRUE(receiver.startTransfer("t2", "b.txt", 10).ok());
  ASSERT_TRUE(receiver.startTransfer("t3", "c.txt", 10).ok());
  receiver.appendChunk("t1", bytesOf("abc"));
  receiver.cancelTransfer("t1");
  EXPECT_EQ(filesInSaveDir().size(), 2u);
  receiver.cancelAll();
  EXPECT_TRUE(filesInSaveDir().empty());
  EXPECT_EQ(receiver.finishTransfer("t2").error, "전송 세션을 찾을 수 없습니다.");
}

TEST_F(HostFileReceiverTest, ClosingTheReceiverDeletesPartialFiles) {
  {
    // A null revealer will do here because no transfer is finished. The end of the block destroys
    // the receiver with t1 still open.
    HostFileReceiver sessionReceiver(saveDir, nullptr);
    ASSERT_TRUE(sessionReceiver.startTransfer("t1", "a.txt", 10).ok());
  }
  EXPECT_TRUE(filesInSaveDir().empty());
}

TEST_F(HostFileReceiverTest, StalePartialFilesOfADeadHostAreRemovedAndNothingElse) {
  // What a host killed mid-transfer leaves, beside files that only look alike.
  ASSERT_TRUE(receiver.startTransfer("t1", "사진.jpg", 10).ok());
  // The .part file of the fixture's open transfer plays the dead host's. The clean-up is static
  // and goes by what lies in the folder, so an open transfer doesn't protect its file.
  const std::string left = filesInSaveDir().at(0);
  const std::vector<std::pair<std::string, bool>> cases = {
      {"report.pdf.0123ABCD.part", true},
      {"README.FFFFFFFF.part", true},
      {"report.pdf.0123abcd.part", false},   // lower case: not ours
      {"report.pdf.0123ABC.part", false},    // seven digits
      {".0123ABCD.part", false},             // no name before the tag
      {"notes.part", false},
      {"report.pdf", false},
      {"report.pdf.0123ABCD.part.txt", false},
  };
  for (const auto& [name, stale] : cases) {
    EXPECT_EQ(HostFileReceiver::isPartialFileName(name), stale) << name;
    std::ofstream(saveDir / name) << "x";
  }
  fs::create_directory(saveDir / "folder.0123ABCD.part");
  // The link points at an existing regular file, so following it would make it look removable.
  // Folders and links stay even when their names match.
  fs::create_symlink(saveDir / "report.pdf", saveDir / "link.0123ABCD.part");

  EXPECT_EQ(HostFileReceiver::removeStalePartialFiles(saveDir), 3u) << "the two stale ones and the dead host's";
  std::vector<std::string> expected = {"folder.0123ABCD.part", "link.0123ABCD.part"};
  for (const auto& [name, stale] : cases) {
    if (!stale) expected.push_back(name);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(filesInSaveDir(), expected);
  EXPECT_FALSE(fs::exists(saveDir / left));
  // A missing folder is no error and counts as nothing removed.
  EXPECT_EQ(HostFileReceiver::removeStalePartialFiles(temp / "no-such-folder"), 0u);
}

}  // namespace
}  // namespace quorvex::host
