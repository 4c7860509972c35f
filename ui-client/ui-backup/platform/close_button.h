// The title-bar close button of a window, switched off while a sheet keeps
// the window busy. On X11 the window manager learns it from the window's
// _MOTIF_WM_HINTS functions; the layer also records the state it was asked
// for, per window, so that callers and tests can read it back on any
// platform. Qt::WindowCloseButtonHint is never touched: changing window flags
// re-creates the native window. GUI thread only.
#ifndef LOFTRA_DESK_PLATFORM_CLOSE_BUTTON_H
#define LOFTRA_DESK_PLATFORM_CLOSE_BUTTON_H

class QWidget;

// Takes the top-level window of `widget`; without a native window nothing
// happens. The third argument is not used.
void SHAPISetCloseButtonOfWindowEnable(QWidget* widget, bool enable, void** unused);

enum class CloseButtonRequest { None, Enabled, Disabled };

// What the last call asked for the top-level window of `widget`.
CloseButtonRequest closeButtonRequest(const QWidget* widget);

#endif
