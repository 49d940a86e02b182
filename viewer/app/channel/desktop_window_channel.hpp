#pragma once

// The one channel between the native window (the runner) and the application code: its
// name, method names and argument keys, shared by both ends.
namespace quorvex::viewer::desktop_window {

inline constexpr char kChannelName[] = "com.halvernstudio.quorvex/desktop_window";

// Calls the application makes on the window.
namespace to_window {
inline constexpr char kSetRemoteCanvasActive[] = "setRemoteCanvasActive";
inline constexpr char kToggleFullScreen[] = "toggleFullScreen";
inline constexpr char kIsFullScreen[] = "isFullScreen";
inline constexpr char kPickFiles[] = "pickFiles";
}  // namespace to_window

// Calls the window makes on the application (fire and forget).
namespace to_application {
inline constexpr char kOnNativeKeyEvent[] = "onNativeKeyEvent";
inline constexpr char kOnLocalImeIntercepted[] = "onLocalImeIntercepted";
inline constexpr char kOnTriggerSpotlight[] = "onTriggerSpotlight";
inline constexpr char kOnFullScreenChanged[] = "onFullScreenChanged";
inline constexpr char kOnWindowBlur[] = "onWindowBlur";
inline constexpr char kOnDragHover[] = "onDragHover";
inline constexpr char kOnFilesDropped[] = "onFilesDropped";
}  // namespace to_application

// Keys of the argument maps.
namespace key {
inline constexpr char kActive[] = "active";
inline constexpr char kCmdSpaceTogglesKorean[] = "cmdSpaceTogglesKorean";
inline constexpr char kAction[] = "action";
inline constexpr char kCode[] = "code";
inline constexpr char kKeyCode[] = "keyCode";
inline constexpr char kMeta[] = "meta";
inline constexpr char kCtrl[] = "ctrl";
inline constexpr char kAlt[] = "alt";
inline constexpr char kShift[] = "shift";
inline constexpr char kRepeat[] = "repeat";
}  // namespace key

// Values of the key event's "action".
inline constexpr char kActionDown[] = "down";
inline constexpr char kActionUp[] = "up";

}  // namespace quorvex::viewer::desktop_window
