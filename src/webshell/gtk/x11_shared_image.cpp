/*
 * Manages one MIT-SHM picture. create describes the XImage, allocates a private segment sized from
 * its row stride, maps it and asks the server to attach it, then confirms the attach through the
 * trap. Each grab fills the segment with XShmGetImage, and the XImage it returns stays owned by
 * this object. The destructor undoes, in reverse order, each step that was done: it detaches and
 * syncs, unmaps, removes the segment, then frees the image header without its pixels.
 */
#include "webshell/gtk/x11_shared_image.h"

#include <X11/Xutil.h>
#include <cerrno>
#include <cstring>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace webshell::gtk {
// Both the id and the address start at -1, meaning not yet acquired, so the destructor can tell
// which steps of create actually happened.
X11SharedImage::X11SharedImage(Key, Display* display, X11ErrorTrap& trap) : m_display(display), m_trap(trap) {
    m_segment.shmid = -1;
    m_segment.shmaddr = reinterpret_cast<char*>(-1);
}

X11SharedImage::~X11SharedImage() {
    if (m_attached) {
        XShmDetach(m_display, &m_segment);
        // The server lets go of the segment before this side unmaps it.
        (void)m_trap.sync();
    }
    // -1 is both shmat's failure value and the constructor's sentinel, so an address that was
    // never mapped is skipped.
    if (m_segment.shmaddr != reinterpret_cast<char*>(-1)) {
        shmdt(m_segment.shmaddr);
    }
    if (m_segment.shmid != -1) {
        shmctl(m_segment.shmid, IPC_RMID, nullptr);
    }
    if (m_image) {
        // The pixels are the segment's, not Xlib's to free.
        m_image->data = nullptr;
        XDestroyImage(m_image);
    }
}

std::expected<std::unique_ptr<X11SharedImage>, std::string>
X11SharedImage::create(Display* display, X11ErrorTrap& trap, unsigned width, unsigned height) {
    if (!XShmQueryExtension(display)) {
        return std::unexpected("the X server offers no shared memory");
    }
    auto image = std::make_unique<X11SharedImage>(Key{}, display, trap);
    const int screen = DefaultScreen(display);
    image->m_image =
        XShmCreateImage(display, DefaultVisual(display, screen), unsigned(DefaultDepth(display, screen)),
                        ZPixmap, nullptr, &image->m_segment, width, height);
    if (!image->m_image) {
        return std::unexpected("Xlib could not describe a shared picture");
    }
    // The size comes from bytes_per_line rather than width × 4, so padded rows still fit.
    const std::size_t bytes = std::size_t(image->m_image->bytes_per_line) * height;
    // Readable and writable by this user only: the server reaches it as root or as this same user.
    image->m_segment.shmid = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (image->m_segment.shmid == -1) {
        return std::unexpected(std::string("no shared memory segment: ") + std::strerror(errno));
    }
    void* address = shmat(image->m_segment.shmid, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        return std::unexpected(std::string("the shared memory segment cannot be mapped: ") +
                               std::strerror(errno));
    }
    image->m_segment.shmaddr = static_cast<char*>(address);
    image->m_image->data = image->m_segment.shmaddr;
    image->m_segment.readOnly = False;
    (void)trap.sync();
    // The sync just before this drains earlier errors, so the sync that follows reports only the
    // attach's own error.
    XShmAttach(display, &image->m_segment);
    // An attach that the server refuses only shows as an error that arrives later.
    if (const auto error = trap.sync()) {
        return std::unexpected("the X server refused the shared memory: " + *error);
    }
    image->m_attached = true;
    // Removal is marked once the server holds the segment, and the system frees it when both sides
    // detach. The id is cleared so the destructor does not remove it a second time.
    shmctl(image->m_segment.shmid, IPC_RMID, nullptr);
    image->m_segment.shmid = -1;
    return image;
}

// The rectangle must lie inside window. Either a false return or an error caught by the trap
// becomes the text.
std::expected<const XImage*, std::string> X11SharedImage::grab(Window window, int x, int y) {
    if (!XShmGetImage(m_display, window, m_image, x, y, AllPlanes)) {
        return std::unexpected(m_trap.failure("the X server could not copy the screen into shared memory"));
    }
    return m_image;
}

} // namespace webshell::gtk
