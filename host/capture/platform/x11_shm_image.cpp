/*
 * Sets up an image whose pixels live in memory shared with the X server, and fills parts of it
 * from a drawable. Creation goes through header, segment, mapping and server attachment in that
 * order, and the destructor undoes just the steps that were reached, so a failure can simply
 * return. Reading makes a temporary header over the same segment, aimed either at the final
 * position or at a second image whose rows are then copied across.
 */
#include "host/capture/platform/x11_shm_image.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xutil.h>

#include <cstring>

namespace quorvex::host {
namespace {

Error shmError(int code, std::string description) { return Error{"X11ScreenCapture", code, std::move(description)}; }

// Releases an image header without touching the memory it points into.
void destroyHeader(XImage* image) {
  // XDestroyImage frees both pointers when they are set. The pixels come from shmat and obdata
  // points at the segment record, so neither may reach free().
  image->data = nullptr;
  image->obdata = nullptr;
  XDestroyImage(image);
}

}  // namespace

Result<std::unique_ptr<X11ShmImage>> X11ShmImage::create(Display* display, int width, int height) {
  // Owned from the start, so an early return runs the destructor on whatever exists by then. The
  // connection must outlive the image, because the destructor detaches through it.
  std::unique_ptr<X11ShmImage> shm(new X11ShmImage());
  shm->display_ = display;
  const int screen = DefaultScreen(display);
  shm->image_ = XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                                ZPixmap, nullptr, &shm->segment_, static_cast<unsigned>(width),
                                static_cast<unsigned>(height));
  if (shm->image_ == nullptr) return shmError(4, "공유 메모리 이미지를 만들 수 없습니다.");
  // The offsets and row copies in read() count four bytes per pixel.
  if (shm->image_->bits_per_pixel != 32) return shmError(5, "지원하지 않는 화면 픽셀 형식입니다.");
  const auto bytes = static_cast<std::size_t>(shm->image_->bytes_per_line) * static_cast<std::size_t>(height);
  shm->segment_.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (shm->segment_.shmid < 0) return shmError(6, "공유 메모리를 만들 수 없습니다.");
  void* address = shmat(shm->segment_.shmid, nullptr, 0);
  // shmat reports failure as -1, not null. The segment would outlast the process if it were not
  // removed here; shmaddr is still null, so the destructor does not detach it.
  if (address == reinterpret_cast<void*>(-1)) {
    shmctl(shm->segment_.shmid, IPC_RMID, nullptr);
    return shmError(6, "공유 메모리를 만들 수 없습니다.");
  }
  shm->segment_.shmaddr = shm->image_->data = static_cast<char*>(address);
  std::memset(address, 0, bytes);
  shm->segment_.readOnly = False;
  shm->attached_ = XShmAttach(display, &shm->segment_);
  // Attaching is only a queued request. The server must have handled it before the segment is
  // marked for removal, or it could find the segment already gone.
  XSync(display, False);
  // Marked for removal at once: the segment disappears when the last user detaches.
  shmctl(shm->segment_.shmid, IPC_RMID, nullptr);
  if (!shm->attached_) return shmError(7, "X 서버가 공유 메모리에 연결하지 못했습니다.");
  return shm;
}

X11ShmImage::~X11ShmImage() {
  if (attached_) XShmDetach(display_, &segment_);
  if (image_ != nullptr) destroyHeader(image_);
  if (segment_.shmaddr != nullptr) shmdt(segment_.shmaddr);
}

bool X11ShmImage::readInto(Display* display, Drawable drawable, int x, int y, int width, int height,
                           std::size_t offset) {
  XImage* header = XShmCreateImage(display, DefaultVisual(display, DefaultScreen(display)),
                                   static_cast<unsigned>(image_->depth), ZPixmap, segment_.shmaddr + offset, &segment_,
                                   static_cast<unsigned>(width), static_cast<unsigned>(height));
  if (header == nullptr) return false;
  const bool read = XShmGetImage(display, drawable, header, x, y, AllPlanes);
  destroyHeader(header);
  return read;
}

bool X11ShmImage::read(Display* display, Drawable drawable, const webrtc::FrameRect& rect, int atX, int atY,
                       X11ShmImage& scratch) {
  if (rect.empty()) return true;
  const std::size_t rowBytes = static_cast<std::size_t>(rect.width) * 4;
  // Rows of a full-width rect line up with this image's rows, so the server can write them in
  // place. In a 1920-wide image with 7680-byte rows, atY 10 starts at byte 76800.
  if (atX == 0 && rect.width == width()) {
    return readInto(display, drawable, rect.x, rect.y, rect.width, rect.height,
                    static_cast<std::size_t>(atY) * bytesPerRow());
  }
  // The scratch image must hold the whole rect; its earlier contents are overwritten. A
  // 50-pixel-wide rect at atX 100 arrives as packed 200-byte rows, each copied to byte 400 of its
  // target row.
  if (!scratch.readInto(display, drawable, rect.x, rect.y, rect.width, rect.height, 0)) return false;
  for (int row = 0; row < rect.height; ++row) {
    std::memcpy(data() + static_cast<std::size_t>(atY + row) * bytesPerRow() + static_cast<std::size_t>(atX) * 4,
                scratch.data() + row * rowBytes, rowBytes);
  }
  return true;
}

}  // namespace quorvex::host
