#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/protocol/result.hpp"
#include "host/capture/host_display_geometry.hpp"

class QThread;

namespace quorvex::host {

class MutterSignalReceiver;

// One of Mutter's monitors as DisplayConfig reports it.
struct MutterMonitor {
  std::string connector;  // "Meta-0", "HDMI-1"
  std::string displayName;
  DesktopRect bounds;     // in the desktop's logical coordinates
  int pixelWidth = 0;     // its current mode
  int pixelHeight = 0;
  double scale = 1.0;
  bool primary = false;
};

// A monitor (or a virtual monitor) being recorded: the PipeWire node that carries its picture.
struct MutterRecording {
  std::uint64_t id = 0;   // this session's count of recordings
  std::uint32_t nodeId = 0;
  std::string streamPath;  // the ScreenCast stream object; pointer positions are given on it
  DesktopRect area;        // what the stream shows, in desktop coordinates (a virtual monitor's
                           // from 0,0: only its own stream coordinates matter)
  double pixelsPerPoint = 1.0;  // stream pixels per desktop point (a scaled monitor has more)
};

// One remote session on a GNOME Wayland desktop, through Mutter's own D-Bus services: a private
// connection to the session bus held for the whole remote session (Mutter ends every session of
// a client whose connection closes), a RemoteDesktop session with its linked ScreenCast session
// for the current recording, and the input and clipboard of that RemoteDesktop session.
// Signals arrive on a thread of its own, so every call may come from any thread.
class MutterRemoteDesktopSession : public std::enable_shared_from_this<MutterRemoteDesktopSession> {
 public:
  static constexpr const char* kRemoteDesktopService = "org.gnome.Mutter.RemoteDesktop";
  static constexpr const char* kScreenCastService = "org.gnome.Mutter.ScreenCast";
  static constexpr const char* kDisplayConfigService = "org.gnome.Mutter.DisplayConfig";

  // What the clipboard of the desktop tells this session.
  struct ClipboardHandlers {
    // Another program took the clipboard; it offers these types.
    std::function<void(const QStringList& mimeTypes)> onOwnerChanged;
    // A program pastes what this session put on the clipboard: answer with `writeSelection`.
    std::function<void(const QString& mimeType, std::uint32_t serial)> onTransferRequested;
  };

  // `busAddress` empty: the session bus of DBUS_SESSION_BUS_ADDRESS.
  static Result<std::shared_ptr<MutterRemoteDesktopSession>> connect(const std::string& busAddress = {});
  // The Mutter services missing from the bus at `busAddress` (empty: none missing); a bus that
  // cannot be reached lists all of them.
  static std::vector<std::string> missingServices(const std::string& busAddress = {});

  ~MutterRemoteDesktopSession();
  MutterRemoteDesktopSession(const MutterRemoteDesktopSession&) = delete;
  MutterRemoteDesktopSession& operator=(const MutterRemoteDesktopSession&) = delete;

  Result<std::vector<MutterMonitor>> monitors();

  // The virtual monitor this session records instead of a real one while a display preset is
  // active: its size, or nothing. Mutter makes it only while a stream of it is read.
  void setVirtualMonitorSize(std::optional<std::pair<int, int>> size);
  std::optional<std::pair<int, int>> virtualMonitorSize() const;
  // Whether the monitor is one of this session's virtual ones (Mutter names them like real
  // ones: they are the monitors that were not there when the first preset was chosen).
  bool isOwnVirtualMonitor(const std::string& connector) const;

  // Ends any earlier recording and records the monitor with this connector (cursor drawn into
  // the picture or left out), or a new virtual monitor of the size given.
  Result<MutterRecording> recordMonitor(const std::string& connector, bool drawsCursor);
  Result<MutterRecording> recordVirtual(int width, int height, bool drawsCursor);
  // Ends the recording if it is still the current one.
  void stopRecording(std::uint64_t recordingId);
  std::optional<MutterRecording> currentRecording() const;

  // Input into the current recording's session; dropped while there is none.
  void notifyKeycode(std::uint32_t evdevCode, bool pressed);
  void notifyKeysym(std::uint32_t keysym, bool pressed);
  // A point in desktop coordinates, placed on the recorded stream.
  void notifyPointerMotion(DesktopPoint point);
  void notifyPointerButton(std::int32_t evdevButton, bool pressed);
  void notifyPointerAxis(double dx, double dy, std::uint32_t flags);
  void notifyPointerAxisDiscrete(std::uint32_t axis, std::int32_t steps);

  // The clipboard of the session (taken over by every later recording).
  void enableClipboard(ClipboardHandlers handlers);
  // Tells the desktop that this session now holds the clipboard with these types (the
  // clipboard's own text, answered by onTransferRequested).
  void offerClipboard(const QStringList& mimeTypes);
  // Answers a transfer request with the bytes.
  void writeSelection(std::uint32_t serial, const QByteArray& data);
  // What the desktop's clipboard holds in this type.
  Result<QByteArray> readSelection(const QString& mimeType);

  // Types text that the keyboard layout cannot (Mutter 43 types a keysym only when a key of
  // the current layout gives it, so Hangul and most non-ASCII text would be dropped): the text
  // goes on the clipboard, Ctrl+V pastes it, and a moment later the clipboard offers its
  // earlier text again. Enables the clipboard if nothing did.
  void pasteText(const QByteArray& utf8);

  // Called from the signal thread.
  void handleStreamAdded(const QString& streamPath, std::uint32_t nodeId);
  void handleSessionClosed(const QString& sessionPath);
  void handleOwnerChanged(const QVariantMap& options);
  void handleTransfer(const QString& mimeType, std::uint32_t serial);

 private:
  struct Sessions {
    QString remoteDesktop;
    QString screenCast;
    QString stream;
  };

  MutterRemoteDesktopSession(QDBusConnection connection, QString connectionName);
  Result<MutterRecording> record(const std::function<Result<QString>(const QString& screenCastSession)>& addStream,
                                 std::optional<DesktopRect> knownArea, double pixelsPerPoint);
  void stopSessions(const Sessions& sessions);
  void notify(const char* method, const QVariantList& arguments);
  void setSelection(const QStringList& mimeTypes);
  void finishPaste(std::uint64_t paste);
  void subscribe(const QString& path, const char* interface, const char* signal, const char* slot);
  Result<QDBusMessage> call(const QString& service, const QString& path, const QString& interface,
                            const QString& method, const QVariantList& arguments, int timeoutMs = 5000);

  QDBusConnection connection_;
  QString connectionName_;
  std::unique_ptr<QThread> signalThread_;
  MutterSignalReceiver* receiver_ = nullptr;  // lives on signalThread_

  mutable std::mutex lock_;
  std::condition_variable changed_;
  std::uint64_t recordings_ = 0;
  std::optional<std::pair<int, int>> virtualMonitorSize_;
  std::vector<std::string> realConnectors_;
  std::optional<MutterRecording> current_;
  Sessions currentSessions_;
  std::optional<std::pair<QString, std::uint32_t>> addedStream_;
  bool clipboardWanted_ = false;
  ClipboardHandlers clipboard_;
  // While a paste is under way: what transfers get, and what they get once it has been pasted
  // (the earlier clipboard text when another program held it; none when this session did).
  bool clipboardOwned_ = false;  // the clipboard service's text is on the clipboard
  std::optional<QByteArray> pasteText_;
  std::optional<QByteArray> afterPaste_;
  std::uint64_t pastes_ = 0;
};

}  // namespace quorvex::host
