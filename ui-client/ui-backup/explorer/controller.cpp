#include "controller.h"

#include "global-connecter.h"

Controller::Controller() : QObject(nullptr) { RegisterExplorerMetaTypes(); }

Controller::~Controller() = default;
