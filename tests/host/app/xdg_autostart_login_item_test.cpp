/*
 * Checks the login item that is a desktop file in an autostart folder: switching it on writes the
 * file, switching it off removes it, and its text must survive the desktop's own quoting rules.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "common/protocol/atomic_file.hpp"
#include "host/app/platform/xdg_autostart_login_item.hpp"
#include "tests/fixtures/temp_dir.hpp"

namespace quorvex::host {
namespace {

// An unreadable file gives an empty string, so the checks on its text fail with a plain message.
std::string fileText(const std::filesystem::path& path) {
  const auto bytes = readWholeFile(path);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

TEST(XdgAutostartLoginItem, TheEntryStartsTheProgramOnlyWhileItExists) {
  const testing::TempDir home;
  XdgAutostartLoginItem item(home.path() / "autostart", "/usr/bin/QuorvexHost");
  EXPECT_FALSE(item.isEnabled());
  ASSERT_TRUE(item.setEnabled(true));
  EXPECT_TRUE(item.isEnabled());
  const auto file = home.path() / "autostart/quorvex-host.desktop";
  const std::string entry = fileText(file);
  EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u) << entry;
  // TryExec: after the package is purged the desktop skips the entry instead of failing at every login.
  for (const char* line : {"\nTryExec=/usr/bin/QuorvexHost\n", "\nExec=\"/usr/bin/QuorvexHost\"\n",
                           "\nIcon=quorvex-host\n", "\nType=Application\n"}) {
    // Each expected text has a line break on both sides, so it must be a whole line and not part
    // of a longer one.
    EXPECT_NE(entry.find(line), std::string::npos) << line << " in\n" << entry;
  }
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_TRUE(item.setEnabled(false));
  EXPECT_FALSE(item.isEnabled());
  EXPECT_FALSE(std::filesystem::exists(file));
}

// Exec values are escaped twice, first as a quoted argument and then as a desktop string. A quote
// becomes \" and then \\", and a single backslash becomes two and then four.
TEST(XdgAutostartLoginItem, PathsAreQuotedAsDesktopEntriesRequire) {
  const std::pair<const char*, const char*> kCases[] = {
      {"/opt/Quorvex Host/QuorvexHost", "\"/opt/Quorvex Host/QuorvexHost\""},
      {"/opt/a\"b$c`d", "\"/opt/a\\\\\"b\\\\$c\\\\`d\""},
      {"/opt/back\\slash", "\"/opt/back\\\\\\\\slash\""},
  };
  for (const auto& [path, exec] : kCases) EXPECT_EQ(desktopEntryExec(path), exec) << path;
  // A plain string gets only the second step: the backslash is doubled once, and the line break
  // becomes the two characters \n.
  EXPECT_EQ(desktopEntryString("/opt/back\\slash\nx"), "/opt/back\\\\slash\\nx");
}

}  // namespace
}  // namespace quorvex::host
