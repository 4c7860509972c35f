// The process-wide relay of the extractor's progress.
#include "notify-adapter.h"

Notify_Adapter* Notify_Adapter::GetInstance()
{
    static Notify_Adapter instance;
    return &instance;
}

void Notify_Adapter::UpdateProgress(int total, int current) { emit sigUpdateProgress(total, current); }

void Notify_Adapter::UpdateDialogText(const QString& text) { emit sigUpdateDialogText(text); }
