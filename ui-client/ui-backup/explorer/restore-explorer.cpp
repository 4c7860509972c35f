#include "restore-explorer.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "DPIinfo.h"
#include "global-connecter.h"
#include "str-table.h"

namespace {

int Scaled(double design) { return static_cast<int>(design * DPIinfo::getInstance()->getDPI()); }

}  // namespace

RestoreExplorer::RestoreExplorer(QWidget* parent) : QWidget(parent) {
    layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(Scaled(20), 0, Scaled(20), 0);

    setFixedSize(Scaled(1200), Scaled(700));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setWindowTitle(StrTable::LoadStr(182));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint | Qt::CustomizeWindowHint);

    connect(this, &RestoreExplorer::sigLaunchControlCenterDialog, GlobalConnecter::getInstance(),
            &GlobalConnecter::sigLaunchControlCenterDialog);
}

RestoreExplorer::~RestoreExplorer() = default;

void RestoreExplorer::initialize() { pending_requests = 0; }

// Closing the explorer brings the status window back.
void RestoreExplorer::closeEvent(QCloseEvent* event) {
    emit sigLaunchControlCenterDialog();
    QWidget::closeEvent(event);
}

void RestoreExplorer::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) close();
    QWidget::keyPressEvent(event);
}
