/*
 * Supplies the dark look of the application as one style sheet and builds the labels and buttons
 * it dresses. The sheet is set once on the root widget and reaches the widgets below it by
 * inheritance. What sets one button or label apart from another is its "role" property, which the
 * sheet's selectors compare with fixed words. A role must therefore be spelled the same on the
 * widget and in the sheet; an unknown one gets the plain look.
 */
#include "viewer/app/screens/app_style.hpp"

#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QWidget>

namespace quorvex::viewer {

// The object name and the #appRoot selector must stay the same word. The selector ties the
// gradient to this one widget, while the rules appended from appStyleSheet() apply to its
// descendants as well.
void dressAsAppRoot(QWidget* root) {
  root->setObjectName(QStringLiteral("appRoot"));
  // A QWidget subclass doesn't paint a style sheet background by itself; this attribute makes Qt
  // draw it.
  root->setAttribute(Qt::WA_StyledBackground);
  root->setStyleSheet(QStringLiteral("#appRoot { background: qlineargradient(x1:0, y1:0, x2:1, y2:1, "
                                     "stop:0 #0b1020, stop:1 #17223f); }") +
                      appStyleSheet());
}

// Where two rules weigh the same, the later one wins, so the role rules stand after the plain
// QPushButton rules. A role together with a state outweighs either alone: a disabled primary
// button gets #34456f, not #5b8dff from its role or #1b2236 from the plain disabled rule.
QString appStyleSheet() {
  return QStringLiteral(R"(
QWidget { color: #f2f5ff; font-size: 14px; }
QLabel { background: transparent; }
QLabel[role="title"] { font-size: 22px; font-weight: 700; }
QLabel[role="headline"] { font-size: 34px; font-weight: 800; }
QLabel[role="muted"] { color: #a9b4d0; }
QLabel[role="pill"] { background: rgba(91,141,255,0.16); color: #b9cdff; border: 1px solid rgba(91,141,255,0.45);
  border-radius: 11px; padding: 3px 10px; font-size: 12px; font-weight: 600; }
QLabel[role="chip"] { background: rgba(255,255,255,0.08); color: #d3dbef; border-radius: 8px; padding: 2px 8px;
  font-size: 12px; }
QLabel[role="code"] { font-size: 38px; font-weight: 800; letter-spacing: 8px; color: #ffffff; }
QLineEdit { background: #0f1628; border: 1px solid #2c3a62; border-radius: 10px; padding: 9px 12px;
  selection-background-color: #5b8dff; }
QLineEdit:focus { border: 1px solid #5b8dff; }
QLineEdit:disabled { color: #7d869c; }
QPushButton { border-radius: 10px; padding: 10px 16px; font-weight: 600; background: #24304f; border: 1px solid #33426c; }
QPushButton:hover { background: #2b3a60; }
QPushButton:disabled { color: #6f7890; background: #1b2236; border-color: #262f48; }
QPushButton[role="primary"] { background: #5b8dff; border: none; color: #ffffff; }
QPushButton[role="primary"]:hover { background: #6f9bff; }
QPushButton[role="primary"]:disabled { background: #34456f; color: #9aa6c4; }
QPushButton[role="secondary"] { background: transparent; border: 1px solid #4a5f95; color: #cfdcff; }
QPushButton[role="danger"] { background: #d9534f; border: none; color: #ffffff; }
QPushButton[role="link"] { background: transparent; border: none; color: #8fb1ff; padding: 4px 6px; font-weight: 500; }
QPushButton::menu-indicator { image: none; width: 0px; }
QPushButton[role="link"]:hover { color: #b9cdff; text-decoration: underline; }
QPushButton[role="link"]:disabled { color: #59627a; }
QPushButton[role="kakao"] { background: #fee500; color: #191600; border: none; }
QPushButton[role="kakao"]:hover { background: #ffeb3b; }
QPushButton[role="apple"] { background: #ffffff; color: #000000; border: none; }
QPushButton[role="apple"]:hover { background: #eef1f8; }
QPushButton[role="google"] { background: #ffffff; color: #1f1f1f; border: 1px solid #dadce0; }
QPushButton[role="google"]:hover { background: #f3f6fc; }
QPushButton[role="kakao"]:disabled, QPushButton[role="apple"]:disabled, QPushButton[role="google"]:disabled {
  background: #2a3146; color: #7d869c; border: none; }
QDialog { background: #141c32; }
QToolTip { background: #1a2440; color: #f2f5ff; border: 1px solid #2c3a62; }
QScrollArea { background: transparent; border: none; }
QScrollArea > QWidget > QWidget { background: transparent; }
QScrollBar:vertical { background: transparent; width: 10px; }
QScrollBar::handle:vertical { background: #2c3a62; border-radius: 5px; min-height: 24px; }
QScrollBar::add-line, QScrollBar::sub-line { height: 0; }
QMenu { background: #1a2440; border: 1px solid #2c3a62; padding: 4px; }
QMenu::item { padding: 6px 18px; border-radius: 6px; }
QMenu::item:selected { background: #2b3a60; }
)");
}

// Changes the role of a widget that may already be on screen. Qt doesn't look at property
// selectors again when a property changes, so the widget is unpolished and polished to make the
// sheet match anew.
void setStyleRole(QWidget* widget, const char* role) {
  widget->setProperty("role", QString::fromLatin1(role));
  widget->style()->unpolish(widget);
  widget->style()->polish(widget);
}

// The role is set before the label is first shown, so no repolish is needed here. Wrapping is on
// by default; callers turn it off for tags that must stay on one line.
QLabel* makeLabel(const QString& text, const char* role, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  if (role) label->setProperty("role", QString::fromLatin1(role));
  return label;
}

// A null role leaves the property unset, and the button keeps the plain QPushButton look. The
// object name is the handle for findChild() and for #name selectors.
QPushButton* makeButton(const QString& text, const char* role, const QString& objectName, QWidget* parent) {
  auto* button = new QPushButton(text, parent);
  if (role) button->setProperty("role", QString::fromLatin1(role));
  button->setObjectName(objectName);
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

}  // namespace quorvex::viewer
