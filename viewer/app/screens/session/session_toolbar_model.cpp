#include "viewer/app/screens/session/session_toolbar_model.hpp"

#include "viewer/app/screens/session/built_in_display_presets.hpp"
#include "viewer/app/screens/session/quality_profiles.hpp"
#include "viewer/app/screens/session/session_window_port.hpp"

namespace quorvex::viewer {

namespace control = protocol::control;

SessionToolbarModel::SessionToolbarModel(SendControl sendControl, SessionWindowPort* window, QObject* parent)
    : QObject(parent),
      sendControl_(std::move(sendControl)),
      window_(window),
      displayPresets_(builtInDisplayPresets()),
      qualityProfileId_(std::string(kQualityProfiles.front().id)) {}

void SessionToolbarModel::applyRemoteDisplayPreset(const std::string& presetId) {
  if (closed_) return;
  activePresetId_ = presetId;
  sendControl_(control::SetDisplayPreset{presetId}.toJson());
  emit changed();
}

void SessionToolbarModel::applyQualityProfile(const std::string& profileId) {
  const QualityProfile& profile = qualityProfileFor(profileId);
  qualityProfileId_ = std::string(profile.id);
  control::SetQuality quality;
  quality.fps = profile.fps;
  quality.maxBitrateKbps = profile.maxBitrateKbps;
  quality.maxSide = profile.maxSide;
  quality.showsCursor = showsRemoteCursor_;
  sendControl_(quality.toJson());
  emit changed();
}

void SessionToolbarModel::setShowsRemoteCursor(bool shows) {
  if (closed_ || shows == showsRemoteCursor_) return;
  showsRemoteCursor_ = shows;
  applyQualityProfile(qualityProfileId_);
  emit changed();
}

void SessionToolbarModel::setMapMacCmdToWinCtrl(bool map) {
  if (map == mapMacCmdToWinCtrl_) return;
  mapMacCmdToWinCtrl_ = map;
  emit changed();
}

void SessionToolbarModel::setCmdSpaceTogglesKorean(bool toggles) {
  if (toggles == cmdSpaceTogglesKorean_) return;
  cmdSpaceTogglesKorean_ = toggles;
  emit changed();
  emit keyboardOwnerChanged();
}

void SessionToolbarModel::setTextBarVisible(bool visible) {
  if (closed_ || visible == textBarVisible_) return;
  textBarVisible_ = visible;
  emit changed();
  emit keyboardOwnerChanged();
}

void SessionToolbarModel::setMenuOpen(bool open) {
  if (closed_ || open == menuOpen_) return;
  menuOpen_ = open;
  emit changed();
  emit keyboardOwnerChanged();
}

void SessionToolbarModel::toggleFullScreen() {
  if (!closed_ && window_) window_->toggleFullScreen();
}

void SessionToolbarModel::setFullScreen(bool fullScreen) {
  if (closed_) return;
  isFullScreen_ = fullScreen;
  if (!fullScreen) revealed_ = false;
  emit changed();
}

void SessionToolbarModel::pointerEntered() {
  if (isFullScreen_) setRevealed(true);
}

void SessionToolbarModel::pointerLeft() {
  if (isFullScreen_ && !menuOpen_) setRevealed(false);
}

void SessionToolbarModel::revealFor(double canvasY) {
  if (canvasY <= kRevealEdge) {
    setRevealed(true);
  } else if (canvasY > kHideDistance && !menuOpen_) {
    setRevealed(false);
  }
}

void SessionToolbarModel::setRevealed(bool revealed) {
  if (closed_ || revealed == revealed_) return;
  revealed_ = revealed;
  emit changed();
}

void SessionToolbarModel::adoptHostDisplays(const std::optional<std::string>& activePresetId,
                                            const std::optional<std::vector<control::DisplayPreset>>& presets) {
  const bool newPreset = activePresetId.has_value();
  const bool newPresets = presets && !presets->empty();
  if (newPreset) activePresetId_ = *activePresetId;
  if (newPresets) displayPresets_ = *presets;
  if (newPreset || newPresets) emit changed();
}

}  // namespace quorvex::viewer
