#include <gtest/gtest.h>

#include <QKeyEvent>

#include "tests/viewer/session/session_fakes.hpp"
#include "viewer/app/screens/session/clipboard_exchange.hpp"
#include "viewer/app/screens/session/w3c_keymap.hpp"

namespace quorvex::viewer::testing {
namespace {

TEST(ClipboardExchange, SendsChangesOnceAndNeverEchoes) {
  FakeClipboard clipboard;
  ClipboardExchange exchange(clipboard);
  EXPECT_EQ(exchange.pollLocal(), std::nullopt) << "an empty clipboard sends nothing";
  clipboard.content = QStringLiteral("한글 😀");
  EXPECT_EQ(exchange.pollLocal(), QStringLiteral("한글 😀"));
  EXPECT_EQ(exchange.pollLocal(), QStringLiteral("한글 😀")) << "a text not sent yet is offered again";
  // Polling does not mark a text as sent; the caller has to report it, so a failed send can be
  // tried again.
  exchange.markSent(QStringLiteral("한글 😀"));
  EXPECT_EQ(exchange.pollLocal(), std::nullopt) << "the same text went twice";
  EXPECT_TRUE(exchange.applyRemote(QStringLiteral("from host")));
  EXPECT_EQ(exchange.pollLocal(), std::nullopt) << "the host's own text went back";
  EXPECT_FALSE(exchange.applyRemote(QStringLiteral("from host")));
  EXPECT_FALSE(exchange.applyRemote(QString()));
  // Of the three remote texts just the first was written; the repeated one and the empty one left
  // the clipboard alone.
  EXPECT_EQ(clipboard.writes, 1);
}

TEST(ClipboardExchange, LimitsAndTheSwitch) {
  FakeClipboard clipboard;
  ClipboardExchange exchange(clipboard);
  // The two lengths lie on either side of the limit: exactly the maximum passes, one character
  // more is refused in both directions.
  const QString largest(ClipboardExchange::kMaxTextLength, QChar('a'));
  const QString tooLarge(ClipboardExchange::kMaxTextLength + 1, QChar('b'));
  clipboard.content = tooLarge;
  EXPECT_EQ(exchange.pollLocal(), std::nullopt);
  EXPECT_FALSE(exchange.applyRemote(tooLarge));
  clipboard.content = largest;
  EXPECT_EQ(exchange.pollLocal(), largest);
  // Ends the repeated offers for this text without claiming that it was sent; the block holds
  // until the content changes.
  exchange.markUnsendable(largest);
  EXPECT_EQ(exchange.pollLocal(), std::nullopt) << "a text that cannot go is offered once";
  clipboard.content = QStringLiteral("small");
  EXPECT_EQ(exchange.pollLocal(), QStringLiteral("small")) << "the next copy goes as usual";
  // The switch works both ways: the new local text is not offered, and the remote one does not
  // overwrite it.
  exchange.setEnabled(false);
  clipboard.content = QStringLiteral("new");
  EXPECT_EQ(exchange.pollLocal(), std::nullopt);
  EXPECT_FALSE(exchange.applyRemote(QStringLiteral("remote")));
  EXPECT_EQ(clipboard.content, QStringLiteral("new"));
}

struct PadKeyCase {
  QEvent::Type type;
  int key;
  Qt::KeyboardModifiers modifiers;
  // Decides over `key` when it is not zero: code 10 gives `1` although the logical key is an
  // exclamation mark. With code 0 the same key gives nothing.
  quint32 scanCode;
  bool autoRepeat;
  // Empty when the event must be ignored, as for letters, Return, key releases and repeated digits
  // or Escape. Backspace is the exception and does repeat.
  std::optional<std::string> expected;
};

TEST(PinPadKeys, ByPhysicalKeyOnKeyDown) {
  const std::vector<PadKeyCase> cases = {
      {QEvent::KeyPress, Qt::Key_7, Qt::NoModifier, 16, false, "7"},
      {QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 10, false, "1"},  // Shift held: still the "1" key
      {QEvent::KeyPress, Qt::Key_Home, Qt::KeypadModifier, 79, false, "7"},   // keypad 7 with Num Lock off
      {QEvent::KeyPress, Qt::Key_0, Qt::KeypadModifier, 90, false, "0"},
      {QEvent::KeyPress, Qt::Key_5, Qt::NoModifier, 14, true, std::nullopt},  // a held digit enters once
      {QEvent::KeyRelease, Qt::Key_5, Qt::NoModifier, 14, false, std::nullopt},
      {QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, 22, false, "backspace"},
      {QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, 22, true, "backspace"},  // held: digit after digit
      {QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, 119, false, "backspace"},
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, false, "escape"},
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 9, true, std::nullopt},
      {QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, 38, false, std::nullopt},
      {QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, 36, false, std::nullopt},
      // Synthesised events carry no physical code: the logical key stands in.
      {QEvent::KeyPress, Qt::Key_3, Qt::NoModifier, 0, false, "3"},
      {QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier, 0, false, "backspace"},
      {QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier, 0, false, "escape"},
      {QEvent::KeyPress, Qt::Key_Exclam, Qt::ShiftModifier, 0, false, std::nullopt},
  };
  for (const PadKeyCase& c : cases) {
    // The two zeros are the native virtual key and native modifiers, which the table does not
    // vary.
    const QKeyEvent event(c.type, c.key, c.modifiers, c.scanCode, 0, 0, QString(), c.autoRepeat);
    EXPECT_EQ(extractPinPadAction(event), c.expected)
        << "key " << std::hex << c.key << " scan " << std::dec << c.scanCode << " repeat " << c.autoRepeat;
  }
}

}  // namespace
}  // namespace quorvex::viewer::testing
