#pragma once

#include <QString>
#include <chrono>

struct _XDisplay;

namespace quorvex::demo {

// Pointer and keyboard of an X display through XTest: what a person's hands would do.
class XTestInput {
 public:
  XTestInput();  // the display named by DISPLAY
  ~XTestInput();
  XTestInput(const XTestInput&) = delete;
  XTestInput& operator=(const XTestInput&) = delete;

  bool ready() const { return display_ != nullptr; }
  void click(int x, int y, int button = 1);
  // Types text the way a US keyboard does it (Shift where the character needs it).
  // Characters the keyboard map lacks are refused: false.
  bool type(const QString& text);
  // A key by its X keysym name ("Return", "BackSpace"), with optional "ctrl+"/"shift+"/"alt+".
  bool key(const QString& chord);

 private:
  bool tap(unsigned long keysym, bool shift);
  void pause() const;

  _XDisplay* display_ = nullptr;
  std::chrono::milliseconds keyGap_{12};
};

}  // namespace quorvex::demo
