// Filter replacement wired to the engine's event generators.
#include "EventGenerator.h"
#include "FilterUtils.h"

// Fills a FilterResumeActions with the engine's push and rescan functions, then passes it to the
// ReplaceFilter overload that does the work and returns its result.
int ReplaceFilter(Registry::Entry& entry, bool mergeMode)
{
    FilterResumeActions actions;
    actions.pushUpload = PushUploadEvent;
    actions.pushDownload = PushDownloadEvent;
    actions.pushLocalRemove = PushLocalRemoveEvent;
    // PushEvent takes the event itself, so the handle is unwrapped; the cast requires it to hold a
    // FileEvent.
    actions.pushServerEvent = [](const Registry::Entry& e, const EventHandle& h) {
        PushEvent(e, *static_cast<const FileEvent*>(h.GetEvent()));
    };
    actions.issueRescan = IssueRescanEvent;
    return ReplaceFilter(entry, mergeMode, actions);
}
