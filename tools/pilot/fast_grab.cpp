// Shared-memory window grabs for the pilot.
#include "fast_grab.h"

#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace pilot {

// Shared memory is tried only when the server reports the MIT-SHM extension; the fallback grabber
// shares the same connection.
WindowGrabber::WindowGrabber(Display *connection) : dpy_(connection), fallback_(connection) {
    shm_available_ = XShmQueryExtension(dpy_) == True;
}

WindowGrabber::~WindowGrabber() {
    release();
}

void WindowGrabber::release() {
    if (shared_ == nullptr)
        return;
    auto *info = static_cast<XShmSegmentInfo *>(segment_info_);
    XShmDetach(dpy_, info);
    // XSync waits until the server has processed the detach, so the image and the local mapping
    // are removed only after the server stops using them.
    XSync(dpy_, False);
    XDestroyImage(shared_);
    shmdt(info->shmaddr);
    delete info;
    shared_ = nullptr;
    segment_info_ = nullptr;
}

// A shared image of the window's size in the default visual, 32 bits a pixel.
bool WindowGrabber::prepare(int width, int height) {
    // A grab at the same size reuses the segment; any change of size builds a new one.
    if (shared_ != nullptr && shared_->width == width && shared_->height == height)
        return true;
    release();
    const int screen = DefaultScreen(dpy_);
    Visual *visual = DefaultVisual(dpy_, screen);
    const int depth = DefaultDepth(dpy_, screen);
    auto *info = new XShmSegmentInfo{};
    XImage *image = XShmCreateImage(dpy_, visual, depth, ZPixmap, nullptr, info, width, height);
    // grab reads every pixel as a uint32_t, so only 32-bit images are accepted. Clearing
    // shm_available_ sends every later grab to the fallback.
    if (image == nullptr || image->bits_per_pixel != 32) {
        if (image != nullptr)
            XDestroyImage(image);
        delete info;
        shm_available_ = false;
        return false;
    }
    info->shmid =
        shmget(IPC_PRIVATE, static_cast<size_t>(image->bytes_per_line) * height, IPC_CREAT | 0600);
    info->shmaddr = image->data = static_cast<char *>(shmat(info->shmid, nullptr, 0));
    info->readOnly = False;
    // shmat reports failure as (char *)-1, and the short-circuit then skips XShmAttach.
    const bool attached = info->shmaddr != reinterpret_cast<char *>(-1) && XShmAttach(dpy_, info);
    XSync(dpy_, False);
    // The sync above makes the server's attach finish before the segment is marked for removal.
    shmctl(info->shmid, IPC_RMID, nullptr); // freed once both sides have detached
    if (!attached) {
        // The data pointer is cleared so that XDestroyImage does not try to free the shared
        // mapping.
        image->data = nullptr;
        XDestroyImage(image);
        delete info;
        shm_available_ = false;
        return false;
    }
    shared_ = image;
    segment_info_ = info;
    return true;
}

// Counts the trailing zero bits, e.g. 0x00ff0000 gives 16; a zero mask gives 0.
static int shift_of(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

// Any failure, whether no extension, no segment or a failed read such as a vanished window, hands
// the grab to the fallback.
void WindowGrabber::grab(const xdrive::WindowInfo &window, xdrive::Image &image) {
    if (!shm_available_ || !prepare(window.width, window.height) ||
        !XShmGetImage(dpy_, window.id, shared_, 0, 0, AllPlanes)) {
        image = fallback_.grab(window);
        return;
    }
    const int rs = shift_of(shared_->red_mask), gs = shift_of(shared_->green_mask),
              bs = shift_of(shared_->blue_mask);
    image.width = window.width;
    image.height = window.height;
    image.rgb.resize(static_cast<size_t>(window.width) * window.height * 3);
    uint8_t *out = image.rgb.data();
    for (int y = 0; y < window.height; ++y) {
        const auto *row = reinterpret_cast<const uint32_t *>(
            shared_->data + static_cast<long>(y) * shared_->bytes_per_line);
        for (int x = 0; x < window.width; ++x) {
            // Each channel keeps the 8 bits starting at its mask's lowest bit, e.g. 0x00123456
            // with red mask 0xff0000 gives red 0x12.
            const uint32_t p = row[x];
            *out++ = static_cast<uint8_t>(p >> rs);
            *out++ = static_cast<uint8_t>(p >> gs);
            *out++ = static_cast<uint8_t>(p >> bs);
        }
    }
}

} // namespace pilot
