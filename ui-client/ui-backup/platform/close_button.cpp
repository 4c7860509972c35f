#include "close_button.h"

#include <QGuiApplication>
#include <QVariant>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kRequestProperty = "_loftra_close_button";

// _MOTIF_WM_HINTS: five 32-bit fields, of which the window manager reads
// `functions` when `flags` holds kHintsFunctions. With kFuncAll set, the other
// bits of `functions` name what is taken away; without it, what is allowed.
constexpr uint32_t kHintsFunctions = 1u << 0;
constexpr uint32_t kFuncAll = 1u << 0;
constexpr uint32_t kFuncClose = 1u << 5;

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    xcb_intern_atom_reply_t* reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (reply == nullptr) return XCB_ATOM_NONE;
    const xcb_atom_t atom = reply->atom;
    free(reply);
    return atom;
}

// Keeps what Qt wrote (the decorations) and changes only the close function.
void SetMotifClose(xcb_connection_t* c, xcb_window_t window, bool enable) {
    const xcb_atom_t hintsAtom = Atom(c, "_MOTIF_WM_HINTS");
    if (hintsAtom == XCB_ATOM_NONE) return;
    uint32_t hints[5] = {0, 0, 0, 0, 0};
    xcb_get_property_reply_t* reply =
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, hintsAtom, hintsAtom, 0, 5), nullptr);
    if (reply != nullptr) {
        if (reply->format == 32 && xcb_get_property_value_length(reply) >= static_cast<int>(sizeof hints)) {
            std::memcpy(hints, xcb_get_property_value(reply), sizeof hints);
        }
        free(reply);
    }
    if ((hints[0] & kHintsFunctions) == 0) {
        hints[0] |= kHintsFunctions;
        hints[1] = kFuncAll;
    }
    const bool listedAreRemoved = (hints[1] & kFuncAll) != 0;
    if (enable == listedAreRemoved) {
        hints[1] &= ~kFuncClose;
    } else {
        hints[1] |= kFuncClose;
    }
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, hintsAtom, hintsAtom, 32, 5, hints);
    xcb_flush(c);
}

}  // namespace

void SHAPISetCloseButtonOfWindowEnable(QWidget* widget, bool enable, void** /*unused*/) {
    if (widget == nullptr) return;
    QWidget* window = widget->window();
    if (window->windowHandle() == nullptr) return;
    window->setProperty(kRequestProperty, enable);
    // The offscreen platform offers the X11 interface too, without a display.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (QGuiApplication::platformName() == QLatin1String("xcb") && x11 != nullptr && x11->connection() != nullptr) {
        SetMotifClose(x11->connection(), static_cast<xcb_window_t>(window->winId()), enable);
    }
}

CloseButtonRequest closeButtonRequest(const QWidget* widget) {
    if (widget == nullptr) return CloseButtonRequest::None;
    const QVariant v = widget->window()->property(kRequestProperty);
    if (!v.isValid()) return CloseButtonRequest::None;
    return v.toBool() ? CloseButtonRequest::Enabled : CloseButtonRequest::Disabled;
}
