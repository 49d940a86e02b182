#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "host/capture/dirty_region.hpp"
#include "host/capture/screen_capture_service.hpp"
#include "host/capture/virtual_display_service.hpp"

namespace quorvex::host {

struct PipeWireCaptureState;

// Reads one PipeWire video node (a Mutter screen cast) on PipeWire's own thread and hands its
// pictures on as I420 frames, converting only what each buffer's damage metadata names (the
// whole picture when a buffer has none). Shared memory only: no GPU is needed. Nothing is sent
// while the compositor sends nothing, so an unchanged screen costs nothing.
class PipeWireCaptureStream final : public CaptureStream {
 public:
  struct Options {
    std::uint32_t nodeId = 0;
    int fps = 60;
    int queueDepth = 3;
    // Asks the node for this size (a virtual monitor takes the size its consumer asks for).
    std::optional<PixelSize> requestedSize;
    // Called once the stream ends for good (after `stop`, or when the node went away).
    std::function<void()> onEnded;
  };

  static Result<std::unique_ptr<CaptureStream>> start(const Options& options, CaptureStreamHandlers handlers);
  ~PipeWireCaptureStream() override;
  void stop() override;

 private:
  explicit PipeWireCaptureStream(std::shared_ptr<PipeWireCaptureState> state);

  std::shared_ptr<PipeWireCaptureState> state_;
};

}  // namespace quorvex::host
