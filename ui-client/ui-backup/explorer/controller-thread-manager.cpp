/*
 * Creates the Controller on the caller's thread, moves it to a QThread of its own, and ends that
 * thread on sigQuit or on destruction. Calls queued to the controller wait until startThread has
 * run.
 */
#include "controller-thread-manager.h"

#include <QThread>

#include "Logger.h"
#include "controller.h"
#include "global-connecter.h"

namespace {
const char* const kLog = "explorer_debug";
}

ControllerThreadManager::ControllerThreadManager(QObject* parent)
    : QObject(parent), controller_(new Controller()), thread_(new QThread()) {
    thread_->setObjectName(QStringLiteral("explorer-controller"));
    // moveToThread refuses an object with a parent, so the controller has none and is freed by
    // hand.
    controller_->moveToThread(thread_);
    connect(GlobalConnecter::getInstance(), &GlobalConnecter::sigQuit, this, &ControllerThreadManager::slotQuit);
}

ControllerThreadManager::~ControllerThreadManager() {
    // After an earlier sigQuit this returns at once.
    slotQuit();
    // The thread has ended: the controller is deleted from here, after its
    // last slot returned.
    delete controller_;
    delete thread_;
}

void ControllerThreadManager::startThread() {
    if (thread_->isRunning()) return;
    thread_->start(QThread::InheritPriority);
    LF_INFO(kLog, "explorer controller thread started");
}

void ControllerThreadManager::slotQuit() {
    if (!thread_->isRunning()) return;
    thread_->quit();
    thread_->wait();
    LF_INFO(kLog, "explorer controller thread ended");
}
