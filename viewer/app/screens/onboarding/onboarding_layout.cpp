#include "viewer/app/screens/onboarding/onboarding_layout.hpp"

namespace quorvex::viewer {

OnboardingLayout onboardingLayoutFor(int availableWidth, int keyboardInset) {
  return availableWidth >= kOnboardingWideMinWidth && keyboardInset <= kKeyboardCoverLimit ? OnboardingLayout::wide
                                                                                          : OnboardingLayout::compact;
}

int compactPictureHeight(int windowHeight, int keyboardInset) {
  if (keyboardInset > 0) return 0;
  return windowHeight < 720 ? 94 : 138;
}

}  // namespace quorvex::viewer
