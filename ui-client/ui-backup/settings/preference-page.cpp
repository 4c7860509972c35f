/*
 * Holds the constructor and destructor of the pages' common base.
 */
#include "preference-page.h"

PreferencePage::PreferencePage(QWidget* parent) : QWidget(parent) {}

PreferencePage::~PreferencePage() = default;
