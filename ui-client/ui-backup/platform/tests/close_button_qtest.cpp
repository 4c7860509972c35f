// The title-bar close-button layer: the state asked for is recorded on the
// top-level window; on X11 the window manager's _MOTIF_WM_HINTS say it, as
// xprop reads them, and the native window stays the same one. The suite runs
// twice: offscreen, and on a real X server under xvfb-run (LOFTRA_EXPECT_X11).
#include <QGuiApplication>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>
#include <QTest>

#include "close_button.h"
#include "desk_test.h"

namespace {

// The five fields of the window's _MOTIF_WM_HINTS as xprop prints them;
// empty when the window has none.
QList<quint32> MotifHints(WId window) {
    QProcess xprop;
    xprop.start("xprop", {"-id", QString::number(window), "_MOTIF_WM_HINTS"});
    if (!xprop.waitForFinished(30000) || xprop.exitCode() != 0) return {};
    const QString out = QString::fromUtf8(xprop.readAllStandardOutput());
    QList<quint32> fields;
    static const QRegularExpression number(QStringLiteral("0x[0-9a-fA-F]+|\\b\\d+\\b"));
    const qsizetype eq = out.indexOf('=');
    if (eq < 0) return {};
    for (auto it = number.globalMatch(out.mid(eq)); it.hasNext();) fields << it.next().captured().toUInt(nullptr, 0);
    return fields;
}

// Whether the window manager may offer closing, by the hints' functions.
bool CloseAllowed(const QList<quint32>& hints) {
    constexpr quint32 kFunctions = 1, kAll = 1, kClose = 32;
    if (hints.size() < 2 || (hints[0] & kFunctions) == 0) return true;
    const bool listed = (hints[1] & kClose) != 0;
    return (hints[1] & kAll) != 0 ? !listed : listed;
}

}  // namespace

class CloseButtonTest : public QObject {
    Q_OBJECT

private slots:
    void init() { desktest::FailOnAnyWarning(); }

    void withoutNativeWindowNothingHappens();
    void recordedOnTheTopLevelWindow();
    void x11WindowManagerHints();
};

void CloseButtonTest::withoutNativeWindowNothingHappens() {
    QWidget window;
    auto* button = new QPushButton("OK", &window);
    SHAPISetCloseButtonOfWindowEnable(button, false, nullptr);
    QCOMPARE(closeButtonRequest(&window), CloseButtonRequest::None);
    QVERIFY(window.windowHandle() == nullptr);
    SHAPISetCloseButtonOfWindowEnable(nullptr, false, nullptr);
}

void CloseButtonTest::recordedOnTheTopLevelWindow() {
    QWidget window, other;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new QPushButton("OK");
    layout->addWidget(button);
    window.show();
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const WId id = window.winId();
    void* unused = nullptr;
    SHAPISetCloseButtonOfWindowEnable(button, false, &unused);
    QCOMPARE(closeButtonRequest(&window), CloseButtonRequest::Disabled);
    QCOMPARE(closeButtonRequest(button), CloseButtonRequest::Disabled);
    QCOMPARE(closeButtonRequest(&other), CloseButtonRequest::None);
    SHAPISetCloseButtonOfWindowEnable(&window, true, &unused);
    QCOMPARE(closeButtonRequest(button), CloseButtonRequest::Enabled);
    // Neither the flags nor the native window changed.
    QVERIFY(window.windowFlags().testFlag(Qt::WindowCloseButtonHint) || window.windowFlags() == Qt::Window);
    QCOMPARE(window.winId(), id);
}

void CloseButtonTest::x11WindowManagerHints() {
    const bool x11 = QGuiApplication::platformName() == "xcb";
    if (!x11) {
        QVERIFY2(qEnvironmentVariableIsEmpty("LOFTRA_EXPECT_X11"), "expected to run on X11");
        QSKIP("the offscreen platform has no window manager hints");
    }
    QWidget window;
    window.resize(200, 100);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<quint32> before = MotifHints(window.winId());
    QVERIFY(CloseAllowed(before));

    SHAPISetCloseButtonOfWindowEnable(&window, false, nullptr);
    const QList<quint32> off = MotifHints(window.winId());
    QCOMPARE(off.size(), 5);
    QVERIFY(!CloseAllowed(off));
    // What Qt wrote about the decorations is kept.
    if (before.size() == 5) {
        QCOMPARE(off[2], before[2]);
        QCOMPARE(off[0] & 2u, before[0] & 2u);
    }

    SHAPISetCloseButtonOfWindowEnable(&window, true, nullptr);
    const QList<quint32> on = MotifHints(window.winId());
    QVERIFY(CloseAllowed(on));
    // Off and on again: the other functions are as they were.
    QCOMPARE(on[1] & ~32u, off[1] & ~32u);
}

QTEST_MAIN(CloseButtonTest)
#include "close_button_qtest.moc"
