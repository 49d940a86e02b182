#pragma once

namespace quorvex::viewer {

// How the sign-in screen arranges itself for the room it has.
enum class OnboardingLayout { wide, compact };

inline constexpr int kOnboardingWideMinWidth = 880;
inline constexpr int kKeyboardCoverLimit = 40;
inline constexpr int kWideContentMaxWidth = 940;
inline constexpr int kWideSignInCardWidth = 410;
inline constexpr int kCompactContentMaxWidth = 430;

// Wide from 880 logical pixels on, unless an on-screen keyboard covers more than 40 at the
// bottom (never on the desktop, but the rule stays whole).
OnboardingLayout onboardingLayoutFor(int availableWidth, int keyboardInset = 0);

// The compact card's picture: 138 high, 94 in a window lower than 720, none while a
// keyboard covers the bottom.
int compactPictureHeight(int windowHeight, int keyboardInset = 0);

}  // namespace quorvex::viewer
