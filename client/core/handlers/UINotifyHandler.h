// UINotifyHandler: the second finally step of every file-event job; hands
// what the job's context holds to the notify step (UINotifyStep).
#ifndef LOFTRA_CORE_UI_NOTIFY_HANDLER_H
#define LOFTRA_CORE_UI_NOTIFY_HANDLER_H

#include "handlers/EventHandler.h"

class UINotifyHandler : public EventHandler {
public:
    EventHandler* Clone() override;
    // Always 0.
    int Handle() override;
};

#endif  // LOFTRA_CORE_UI_NOTIFY_HANDLER_H
