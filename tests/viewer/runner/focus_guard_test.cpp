// The focus guard's states against a fake keyboard and input source: what engaging takes
// and what releasing gives back, on every path out.
#include "viewer/runner/focus_guard.hpp"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "tests/fixtures/fake_input_source_service.hpp"
#include "tests/fixtures/qt_wait.hpp"
#include "tests/viewer/runner/fake_keyboard_grab.hpp"

namespace quorvex::viewer {
namespace {

using quorvex::testing::FakeInputSourceService;
using quorvex::testing::FakeKeyboardGrab;
using quorvex::testing::waitUntil;

constexpr char kKorean[] = "hangul";
constexpr char kEnglish[] = "xkb:us::eng";

class FocusGuardTest : public ::testing::Test {
 protected:
  // The body runs after the members are built, so the guard already exists when the source becomes
  // Korean. Starting from a source that is not ASCII-capable gives engaging something to switch.
  FocusGuardTest() { source->currentId = kKorean; }

  // The fakes move into the guard; the shared states stay with the test, which reads them and
  // changes them from outside.
  std::shared_ptr<FakeKeyboardGrab::State> keyboard = std::make_shared<FakeKeyboardGrab::State>();
  std::shared_ptr<FakeInputSourceService::State> source = std::make_shared<FakeInputSourceService::State>();
  // Built from both states, so it follows them; the spies watch it and must come later still.
  FocusGuard guard{std::make_unique<FakeKeyboardGrab>(keyboard), std::make_unique<FakeInputSourceService>(source)};
  QSignalSpy blur{&guard, &FocusGuard::windowBlur};
  QSignalSpy imeIntercepted{&guard, &FocusGuard::localImeIntercepted};
};

TEST_F(FocusGuardTest, EngagingTakesTheKeyboardAndAnAsciiSource) {
  guard.sync(true);
  EXPECT_TRUE(guard.isEngaged());
  EXPECT_TRUE(keyboard->held);
  EXPECT_EQ(source->currentId, kEnglish);
  EXPECT_EQ(guard.savedLocalInputSource(), kKorean);
  EXPECT_TRUE(guard.isSuppressingInputSourceNotifications()) << "its own switch must not count as the user's";
}

TEST_F(FocusGuardTest, ReleasingGivesBothBackAndSaysSo) {
  guard.sync(true);
  guard.sync(false);
  EXPECT_FALSE(guard.isEngaged());
  EXPECT_FALSE(keyboard->held);
  EXPECT_EQ(source->currentId, kKorean);
  // Only the restore appears in selectedIds. The switch to English on engaging is counted in
  // selections instead.
  EXPECT_EQ(source->selectedIds, std::vector<std::string>{kKorean}) << "the saved source is selected by its id";
  EXPECT_FALSE(guard.savedLocalInputSource());
  EXPECT_EQ(blur.count(), 1);

  guard.sync(false);
  EXPECT_EQ(blur.count(), 1) << "no second blur when already released";
}

TEST_F(FocusGuardTest, SilentReleaseRestoresWithoutBlur) {
  guard.sync(true);
  // Restores just as sync(false) does, but leaves out the windowBlur signal.
  guard.disengage(false);
  EXPECT_FALSE(keyboard->held);
  EXPECT_EQ(source->currentId, kKorean);
  EXPECT_EQ(blur.count(), 0);
}

TEST_F(FocusGuardTest, AnAsciiSourceStaysAndIsRestoredAsItWas) {
  source->currentId = "xkb:de::ger";
  guard.sync(true);
  EXPECT_TRUE(source->selections.empty()) << "an ASCII-capable source is left alone";
  EXPECT_EQ(source->currentId, "xkb:de::ger");
  guard.sync(false);
  EXPECT_EQ(source->currentId, "xkb:de::ger");
}

TEST_F(FocusGuardTest, WithoutAnEnglishSourceTheGuardStillEngages) {
  // With no English source to select, the user's source stays, but the keyboard is taken all the
  // same: the grab does not depend on the switch.
  source->englishInstalled = false;
  guard.sync(true);
  EXPECT_TRUE(guard.isEngaged());
  EXPECT_TRUE(keyboard->held);
  EXPECT_EQ(source->currentId, kKorean);
}

TEST_F(FocusGuardTest, EngagingAgainKeepsTheFirstSavedSource) {
  guard.sync(true);
  // By now the current source is English. Saving again would overwrite Korean with it, and the
  // release would restore the wrong one.
  guard.sync(true);
  EXPECT_EQ(guard.savedLocalInputSource(), kKorean);
  EXPECT_EQ(source->selections.size(), 1u);
}

TEST_F(FocusGuardTest, AGrabHeldElsewhereIsTriedAgainWhileEngaged) {
  keyboard->heldElsewhere = true;
  guard.sync(true);
  EXPECT_TRUE(guard.isEngaged());
  EXPECT_FALSE(guard.holdsKeyboardGrab());
  keyboard->heldElsewhere = false;
  // No further sync() is made; the wait gives the guard's own retry time to run.
  ASSERT_TRUE(waitUntil([&] { return keyboard->held; })) << "the grab was never retried";
  EXPECT_TRUE(guard.holdsKeyboardGrab());

  guard.sync(false);
  keyboard->heldElsewhere = true;
  // The base for the count below: engaging adds one failed attempt, and three retry intervals
  // after the release must add none.
  const int attempts = keyboard->attempts;
  guard.sync(true);
  // Follows at once, with no events run in between, so a retry cannot slip in before the release.
  guard.sync(false);
  quorvex::testing::runEventsFor(FocusGuard::kGrabRetryInterval * 3);
  EXPECT_EQ(keyboard->attempts, attempts + 1) << "no retries once released";
}

TEST_F(FocusGuardTest, TheUserTurningKoreanWhileEngagedIsTurnedBack) {
  guard.sync(true);
  // The guard ignores source changes for a while after its own switch. Without this wait the
  // switch to Korean would be ignored as well and stay, as the next test shows.
  ASSERT_TRUE(waitUntil([&] { return !guard.isSuppressingInputSourceNotifications(); }));
  source->switchTo(kKorean);
  EXPECT_EQ(source->currentId, kEnglish);
  EXPECT_EQ(imeIntercepted.count(), 1);

  source->switchTo("xkb:de::ger");
  EXPECT_EQ(source->currentId, "xkb:de::ger") << "other sources are left alone";
  EXPECT_EQ(imeIntercepted.count(), 1);
}

TEST_F(FocusGuardTest, NotificationsRightAfterItsOwnSwitchAreIgnored) {
  guard.sync(true);
  // There is no wait here, so the suppression from engaging is still on and the switch back to
  // Korean is neither undone nor reported.
  source->switchTo(kKorean);
  EXPECT_EQ(imeIntercepted.count(), 0);
  EXPECT_EQ(source->currentId, kKorean);
}

TEST_F(FocusGuardTest, ChangesWhileReleasedAreIgnored) {
  source->switchTo(kKorean);
  EXPECT_EQ(imeIntercepted.count(), 0);
  EXPECT_EQ(source->currentId, kKorean);
}

// Both services may be null. Engaging, releasing and windowBlur still work, and the keyboard grab
// is reported as not held.
TEST(FocusGuardWithoutServices, TracksItsStateAlone) {
  FocusGuard guard(nullptr, nullptr);
  QSignalSpy blur(&guard, &FocusGuard::windowBlur);
  guard.sync(true);
  EXPECT_TRUE(guard.isEngaged());
  EXPECT_FALSE(guard.holdsKeyboardGrab());
  guard.sync(false);
  EXPECT_EQ(blur.count(), 1);
}

}  // namespace
}  // namespace quorvex::viewer
