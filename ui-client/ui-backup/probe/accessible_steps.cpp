// The set-up wizard as a screen reader meets it, from the command line:
//   a11y   installs the desk's accessibility factory and shows the wizard
//          with three children of its own added last: a hidden label
//          "later", then the buttons "first" and "second", which overlap.
//          Prints "children N|N|..." (the names of the visible direct child
//          widgets, newest first), "overlap X Y" (a screen point on both
//          buttons), "first X Y" (one on the first only) and "ready"; then
//          reads commands from standard input, one a line:
//            show-later   shows the label, then prints the children again
//                         and "done"
//            quit         ends the probe
#include "accessible_steps.h"

#include <QAccessible>
#include <QEventLoop>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>

#include <unistd.h>

#include <cstdio>
#include <string>

#include "backup-accessible.h"
#include "wizard-host.h"
#include "wizard.h"

namespace {

class IdleHost : public WizardHost {
public:
    void setWizardDone(bool done) override { m_done = done; }
    bool wizardDone() const override { return m_done; }
    void startService(bool) override {}
    void showGeneralPreference(int) override {}

private:
    bool m_done = false;
};

void Line(const QString& text) {
    std::fputs(text.toUtf8().constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

void PrintChildren(const QWidget& window) {
    QStringList names;
    for (QObject* child : window.children()) {
        if (!child->isWidgetType() || !static_cast<QWidget*>(child)->isVisible()) continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(child);
        names.prepend(iface != nullptr ? iface->text(QAccessible::Name) : QString());
    }
    Line("children " + names.join('|'));
}

int RunA11y() {
    QAccessible::installFactory(backup_accessible_factory);
    IdleHost host;
    Wizard wizard(Wizard::MODE_FIRST_RUN, &host);
    auto* later = new QLabel(QStringLiteral("later"), &wizard);
    later->setAccessibleName(QStringLiteral("later"));
    later->hide();
    auto* first = new QPushButton(QStringLiteral("first"), &wizard);
    auto* second = new QPushButton(QStringLiteral("second"), &wizard);
    first->setGeometry(20, 200, 100, 30);
    second->setGeometry(70, 210, 100, 30);
    wizard.show();
    wizard.raise();
    first->raise();
    second->raise();

    QEventLoop loop;
    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &loop, [&] {
        char buffer[256];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            loop.quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            const std::string command = pending.substr(0, end);
            if (command == "show-later") {
                later->show();
                PrintChildren(wizard);
                Line("done");
            } else if (command == "quit") {
                loop.quit();
            } else {
                Line("unknown " + QString::fromStdString(command));
            }
        }
    });
    // Once the window is on the screen, its children have their places.
    QMetaObject::invokeMethod(
        &loop,
        [&] {
            PrintChildren(wizard);
            const QPoint both = second->mapToGlobal(QPoint(10, 10));
            const QPoint only = first->mapToGlobal(QPoint(10, 5));
            Line(QStringLiteral("overlap %1 %2").arg(both.x()).arg(both.y()));
            Line(QStringLiteral("first %1 %2").arg(only.x()).arg(only.y()));
            Line("ready");
        },
        Qt::QueuedConnection);
    loop.exec();
    QAccessible::removeFactory(backup_accessible_factory);
    return 0;
}

}  // namespace

bool IsAccessibleCommand(const QString& command) { return command == QLatin1String("a11y"); }

int RunAccessibleCommand(const QStringList& args) {
    if (args.size() != 1) return 2;
    return RunA11y();
}
