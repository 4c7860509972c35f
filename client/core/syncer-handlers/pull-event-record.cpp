// The file type of a pulled record. Apart from the handler: the file
// library's type enum and the event's type alias may not meet in one unit.
#include "PullEventHandler.h"
#include "helpers/pobject-helper.h"

int PullEventHandler::RecordFileType(const PObject& record)
{
    return static_cast<int>(PObjectHelper::GetSupportedFileType(record));
}
