#include "shown_window.h"

#include <QApplication>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <cstdio>

bool TakeQuitAfter(QStringList* args, int* ms) {
    *ms = -1;
    const qsizetype at = args->indexOf("--quit-after");
    if (at < 0) return true;
    bool ok = false;
    const int value = args->value(at + 1).toInt(&ok);
    if (at + 1 >= args->size() || !ok || value < 0) return false;
    args->remove(at, 2);
    *ms = value;
    return true;
}

int RunShown(QWidget* window, int quitAfterMs, const std::function<void()>& whenShown) {
    window->show();
    // Exposed, not active: a session without a window manager never
    // activates a window.
    if (!QTest::qWaitForWindowExposed(window)) {
        std::fprintf(stderr, "the window was never shown\n");
        return 1;
    }
    if (whenShown) whenShown();
    // Once the events queued by showing (first paints, popups) are handled.
    QTimer::singleShot(0, window, [window, quitAfterMs] {
        std::printf("shown %llu\n", static_cast<unsigned long long>(window->winId()));
        std::fflush(stdout);
        if (quitAfterMs >= 0) QTimer::singleShot(quitAfterMs, qApp, &QCoreApplication::quit);
    });
    return QApplication::exec();
}
