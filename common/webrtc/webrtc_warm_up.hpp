#pragma once

namespace quorvex::webrtc {

// Pays, once per process and on a thread of its own, what the first session would otherwise
// pay while its viewer waits: GStreamer's registry and plug-ins, the DTLS certificate that
// every connection of the process shares, and the encoder's libraries. Returns at once;
// calling it again does nothing.
void warmUpInBackground();

// The same, on the calling thread; returns when done (false when GStreamer is unusable).
bool warmUp();

}  // namespace quorvex::webrtc
