#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QWidget;

namespace quorvex::viewer {

// The dark theme's style sheet for everything under the application's root.
QString appStyleSheet();

// Makes `root` the application's root: its gradient background and the theme for all below.
void dressAsAppRoot(QWidget* root);

// Roles that the style sheet dresses differently; set on widgets as the "role" property.
namespace style_role {
inline constexpr const char* kPrimary = "primary";      // filled accent button
inline constexpr const char* kSecondary = "secondary";  // outlined button
inline constexpr const char* kDanger = "danger";        // destructive action
inline constexpr const char* kLink = "link";            // a text link
inline constexpr const char* kKakao = "kakao";
inline constexpr const char* kApple = "apple";
inline constexpr const char* kGoogle = "google";
inline constexpr const char* kPill = "pill";            // small rounded tag
inline constexpr const char* kChip = "chip";            // smaller tag on cards
inline constexpr const char* kTitle = "title";
inline constexpr const char* kHeadline = "headline";
inline constexpr const char* kMuted = "muted";
inline constexpr const char* kCode = "code";            // a large letter-spaced code
}  // namespace style_role

void setStyleRole(QWidget* widget, const char* role);

// Small builders used by every screen.
QLabel* makeLabel(const QString& text, const char* role = nullptr, QWidget* parent = nullptr);
QPushButton* makeButton(const QString& text, const char* role, const QString& objectName, QWidget* parent = nullptr);

}  // namespace quorvex::viewer
