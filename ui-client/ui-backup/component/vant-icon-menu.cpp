/*
 * Ties each menu entry to a key through one signal mapper: a triggered action calls the mapper,
 * which looks up the key set for that action and passes it on as sigActionTriggered.
 */
#include "vant-icon-menu.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QSignalMapper>

#include "DPIinfo.h"
#include "vant-icon-button.h"

VantIconMenu::VantIconMenu(int imageId, QWidget* parent) : QWidget(parent) {
    DPIinfo* info = DPIinfo::getInstance();
    button = new VantIconButton(imageId);
    // The menu's arrow is hidden.
    button->setStyleSheet(info->getScaledStyleSheet(
        button->styleSheet() + "QToolButton::menu-indicator { image: url(\"none.png\"); }"));
    menu = std::make_unique<QMenu>();
    menu->setStyleSheet(info->getScaledStyleSheet(info->getOrigStyleSheet(15, 0)));
    // The button does not take ownership of the menu; the unique_ptr stays its owner.
    button->setMenu(menu.get());
    mapper = new QSignalMapper(this);
    const int margin = static_cast<int>(0 * info->getDPI());
    menuLayout = new QHBoxLayout(this);
    menuLayout->setSpacing(margin);
    menuLayout->setContentsMargins(margin, margin, margin, margin);
    menuLayout->addWidget(button, 0);
    connect(mapper, &QSignalMapper::mappedString, this, &VantIconMenu::sigActionTriggered);
}

// The button goes first (with the widget's children), while the menu it
// points to still exists.
VantIconMenu::~VantIconMenu() {
    delete button;
    button = nullptr;
}

void VantIconMenu::addAction(const QString& key, const QString& text) {
    QAction* action = menu->addAction(text);
    // The overload without arguments makes the mapper find the entry by the signal's sender, so
    // the action must be the object given to setMapping.
    connect(action, &QAction::triggered, mapper, qOverload<>(&QSignalMapper::map));
    mapper->setMapping(action, key);
}
