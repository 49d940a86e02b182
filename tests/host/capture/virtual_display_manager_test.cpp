/*
 * Checks how display presets are turned into a virtual display and back. The manager works on a
 * fake system whose counters and current mode the tests read, and its waiting function is replaced
 * by one that records the pauses, so nothing really sleeps. One virtual display serves the virtual
 * presets: switching changes its mode, while the native preset, teardown or destroying the manager
 * removes it.
 */
#include "host/capture/virtual_display_manager.hpp"

#include <gtest/gtest.h>

#include "tests/host/capture/fake_virtual_display_service.hpp"

namespace quorvex::host {
namespace {

using namespace std::chrono_literals;
using testing::FakeVirtualDisplayService;

// The whole list is compared, so order, titles and flags all count. The last two flags are hiDPI
// and useVirtualDisplay.
TEST(DisplayPresetTest, TheSixPresetsInTableOrder) {
  const std::vector<HostDisplayPreset> expected = {
      {"native", "원본 디스플레이 유지", 1920, 1080, false, false},
      {"mbp14_retina", "MacBook 14\" 맞춤 (1512×982 고선명)", 1512, 982, true, true},
      {"mbp14_wide", "MacBook 넓게 (1728×1117 고선명)", 1728, 1117, true, true},
      {"fhd_retina", "FHD 선명 (1920×1080 고선명)", 1920, 1080, true, true},
      {"qhd_retina", "QHD 선명 (2560×1440 고선명)", 2560, 1440, true, true},
      {"fhd_1x", "FHD 경량 (1920×1080 일반)", 1920, 1080, false, true},
  };
  EXPECT_EQ(allPresets(), expected);
  // The exact text is compared, keys in alphabetical order. The raw string needs its j delimiter
  // because the title ends in a parenthesis followed by a quote, which would close a plain one.
  EXPECT_EQ(toJson(allPresets()[1]).dump(),
            R"j({"hiDPI":true,"id":"mbp14_retina","logicalHeight":982,"logicalWidth":1512,)j"
            R"j("title":"MacBook 14\" 맞춤 (1512×982 고선명)","useVirtualDisplay":true})j");
}

class VirtualDisplayManagerTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeVirtualDisplayService::State> system = std::make_shared<FakeVirtualDisplayService::State>();
  std::vector<std::chrono::milliseconds> waits;
  // Declared last, so it is destroyed first, while waits still exists for the callback to write
  // to.
  VirtualDisplayManager manager{std::make_unique<FakeVirtualDisplayService>(system),
                                [this](std::chrono::milliseconds wait) { waits.push_back(wait); }};
};

TEST_F(VirtualDisplayManagerTest, VirtualPresetsShareOneDisplayAndNativeRemovesIt) {
  ASSERT_TRUE(manager.applyPreset("fhd_retina"));
  EXPECT_EQ(system->alive, 1);
  // High density means 1920x1080 logical over 3840x2160 pixels. The fhd_1x preset below has the
  // same logical size, so only the pixel size tells the two modes apart.
  EXPECT_EQ(system->currentMode, (VirtualDisplayMode{1920, 1080, 3840, 2160}));
  EXPECT_EQ(manager.activePresetId(), "fhd_retina");
  EXPECT_EQ(manager.activeVirtualDisplayID(), 42u);
  // A first switch, which also creates the display, pauses twice in this order. Removing it
  // further down pauses once, for 350 ms.
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{450ms, 300ms}));

  ASSERT_TRUE(manager.applyPreset("fhd_1x"));
  EXPECT_EQ(system->created, 1) << "a second virtual display was created";
  EXPECT_EQ(system->currentMode, (VirtualDisplayMode{1920, 1080, 1920, 1080}));
  EXPECT_EQ(manager.activePresetId(), "fhd_1x");

  waits.clear();
  ASSERT_TRUE(manager.applyPreset("native"));
  EXPECT_EQ(system->alive, 0);
  EXPECT_EQ(manager.activePresetId(), "native");
  EXPECT_EQ(manager.activeVirtualDisplayID(), std::nullopt);
  EXPECT_EQ(waits, std::vector<std::chrono::milliseconds>{350ms});
}

// The descriptor asked for by one preset already lists the sizes of the others, which is what lets
// later switches reuse the display. Each logical size comes after its double: 3024x1964, then
// 1512x982. The fhd_1x preset adds nothing, as 1920x1080 is there already.
TEST_F(VirtualDisplayManagerTest, DescriptorOfTheVirtualDisplay) {
  ASSERT_TRUE(manager.applyPreset("mbp14_retina"));
  const auto& descriptor = *system->descriptor;
  EXPECT_EQ(descriptor.name, "Quorvex Retina Display");
  EXPECT_EQ(descriptor.maxPixels, (PixelSize{5120, 2880}));
  EXPECT_EQ(descriptor.sizeInMillimeters, (PixelSize{312, 202}));
  EXPECT_EQ(descriptor.productID, 17476u);
  EXPECT_EQ(descriptor.vendorID, 4203u);
  EXPECT_EQ(descriptor.serialNumber, 8230u);
  EXPECT_TRUE(descriptor.hiDPI);
  EXPECT_EQ(descriptor.modes, (std::vector<PixelSize>{{3024, 1964}, {1512, 982}, {3456, 2234}, {1728, 1117},
                                                      {3840, 2160}, {1920, 1080}, {5120, 2880}, {2560, 1440}}));
}

TEST_F(VirtualDisplayManagerTest, NativeWithoutAVirtualDisplaySucceeds) {
  EXPECT_TRUE(manager.applyPreset("native"));
  EXPECT_EQ(system->created, 0);
}

// Each case starts from a working mbp14_wide and then fails a switch. Preset IDs are matched
// exactly, including case, and a display ID of 0 counts as no display.
TEST_F(VirtualDisplayManagerTest, FailuresLeaveTheActivePresetAlone) {
  struct Case {
    std::string name;
    std::string presetId;
    std::function<void()> arrange;
  };
  const std::vector<Case> cases = {
      {"unknown id", "ultrawide", [] {}},
      {"id differs in case", "FHD_RETINA", [] {}},
      {"display without an id", "qhd_retina", [this] { system->displayID = 0; }},
      {"configuration refused", "qhd_retina", [this] { system->refuseConfiguration = true; }},
  };
  for (const auto& c : cases) {
    *system = FakeVirtualDisplayService::State{};
    manager.teardown();
    ASSERT_TRUE(manager.applyPreset("mbp14_wide"));
    c.arrange();
    EXPECT_FALSE(manager.applyPreset(c.presetId)) << c.name;
    EXPECT_EQ(manager.activePresetId(), "mbp14_wide") << c.name;
    // In the case without an ID the fake now answers 0, so 42 has to be the value remembered from
    // the switch that worked.
    EXPECT_EQ(manager.activeVirtualDisplayID(), 42u) << c.name;
  }
}

TEST_F(VirtualDisplayManagerTest, WithoutVirtualDisplaysOnlyNativeWorksAndIsOffered) {
  EXPECT_EQ(manager.applicablePresets(), allPresets());
  system->canCreate = false;
  for (const auto& preset : allPresets()) {
    // The expected result is the opposite of the flag: native succeeds and the five virtual
    // presets fail.
    EXPECT_EQ(manager.applyPreset(preset.id), !preset.useVirtualDisplay) << preset.id;
  }
  EXPECT_EQ(manager.activePresetId(), "native");
  ASSERT_EQ(manager.applicablePresets().size(), 1u);
  EXPECT_EQ(manager.applicablePresets().front().id, "native");
  EXPECT_EQ(system->created, 0) << "asking made no display";
}

// The display was created before its configuration was refused. It stays alive although native is
// still the active preset, and the second attempt uses it, so created remains 1.
TEST_F(VirtualDisplayManagerTest, FailedFirstSwitchKeepsTheNewDisplayForTheNextAttempt) {
  system->refuseConfiguration = true;
  EXPECT_FALSE(manager.applyPreset("qhd_retina"));
  EXPECT_EQ(system->alive, 1);
  EXPECT_EQ(manager.activePresetId(), "native");
  system->refuseConfiguration = false;
  EXPECT_TRUE(manager.applyPreset("qhd_retina"));
  EXPECT_EQ(system->created, 1);
}

TEST_F(VirtualDisplayManagerTest, TeardownAndDestructionRemoveTheDisplay) {
  ASSERT_TRUE(manager.applyPreset("qhd_retina"));
  manager.teardown();
  EXPECT_EQ(system->alive, 0);
  EXPECT_EQ(manager.activePresetId(), "native");
  {
    // A second manager on the same fake system. It is never torn down by hand, so the count of 0
    // after this block comes from its destructor.
    VirtualDisplayManager sessionManager(std::make_unique<FakeVirtualDisplayService>(system), [](auto) {});
    ASSERT_TRUE(sessionManager.applyPreset("fhd_1x"));
    EXPECT_EQ(system->alive, 1);
  }
  EXPECT_EQ(system->alive, 0) << "closing the session must remove the virtual display";
}

}  // namespace
}  // namespace quorvex::host
