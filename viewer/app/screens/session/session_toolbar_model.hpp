#pragma once

#include <QObject>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/messages/control_messages.hpp"

namespace quorvex::viewer {

class SessionWindowPort;

// What the session toolbar sets: the host's display preset and stream quality, the remote
// cursor, the key mappings, the text bar, an open menu, and full screen with the toolbar's
// reveal over the picture. Knows no widget; lives on the event-loop thread.
class SessionToolbarModel : public QObject {
  Q_OBJECT

 public:
  using SendControl = std::function<void(const nlohmann::json&)>;

  // Full-screen toolbar reveal: within this distance of the top, and hidden again beyond
  // the second.
  static constexpr double kRevealEdge = 14;
  static constexpr double kHideDistance = 62;

  // `window` may be null (no window to toggle full screen in).
  SessionToolbarModel(SendControl sendControl, SessionWindowPort* window, QObject* parent = nullptr);

  const std::string& activePresetId() const { return activePresetId_; }
  const std::vector<protocol::control::DisplayPreset>& displayPresets() const { return displayPresets_; }
  const std::string& qualityProfileId() const { return qualityProfileId_; }
  bool showsRemoteCursor() const { return showsRemoteCursor_; }
  bool mapMacCmdToWinCtrl() const { return mapMacCmdToWinCtrl_; }
  bool cmdSpaceTogglesKorean() const { return cmdSpaceTogglesKorean_; }
  bool textBarVisible() const { return textBarVisible_; }
  bool menuOpen() const { return menuOpen_; }
  bool isFullScreen() const { return isFullScreen_; }
  bool revealed() const { return revealed_; }
  // In full screen the toolbar lies over the picture, slid out of view unless this holds.
  bool shownInFullScreen() const { return revealed_ || menuOpen_; }

  void applyRemoteDisplayPreset(const std::string& presetId);
  void applyQualityProfile(const std::string& profileId);
  void setShowsRemoteCursor(bool shows);
  void setMapMacCmdToWinCtrl(bool map);
  void setCmdSpaceTogglesKorean(bool toggles);
  void setTextBarVisible(bool visible);
  // A toolbar menu opened or closed: the canvas gives up the keyboard meanwhile.
  void setMenuOpen(bool open);
  void toggleFullScreen();
  // The window reports full screen entered or left.
  void setFullScreen(bool fullScreen);
  void pointerEntered();
  void pointerLeft();
  // The pointer moved over the picture at this height, in full screen.
  void revealFor(double canvasY);
  // The host's displays: its active preset and the presets it offers, where it named them.
  void adoptHostDisplays(const std::optional<std::string>& activePresetId,
                         const std::optional<std::vector<protocol::control::DisplayPreset>>& presets);
  // The session is over: the settings stay as they are. Idempotent.
  void close() { closed_ = true; }

 signals:
  void changed();
  // The text bar, a menu or the Korean switch changed: the canvas may take or give up the
  // keyboard.
  void keyboardOwnerChanged();

 private:
  void setRevealed(bool revealed);

  SendControl sendControl_;
  SessionWindowPort* window_;
  bool closed_ = false;
  std::string activePresetId_ = "native";
  std::vector<protocol::control::DisplayPreset> displayPresets_;
  std::string qualityProfileId_;
  bool showsRemoteCursor_ = false;
  bool mapMacCmdToWinCtrl_ = true;
  bool cmdSpaceTogglesKorean_ = true;
  bool textBarVisible_ = false;
  bool menuOpen_ = false;
  bool isFullScreen_ = false;
  bool revealed_ = false;
};

}  // namespace quorvex::viewer
