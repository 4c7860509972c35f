// WorkerStatus: one running job's report.
#include "WorkerStatus.h"

// Keeps one job's figures as they were at construction and writes them into a status reply
// element; the bit rate is held but not written there.
WorkerStatus::WorkerStatus(unsigned long long session_id, WorkingType type, const ustring& path,
                           unsigned long long sent_bytes, unsigned long long total_size, unsigned long long bit_rate)
    : m_session_id(session_id),
      m_working_type(type),
      m_path(path),
      m_sent_bytes(sent_bytes),
      m_total_size(total_size),
      m_bit_rate(bit_rate)
{
}

WorkerStatus::~WorkerStatus() = default;

bool WorkerStatus::ToWorkerListElement(PObject& element) const
{
    if (m_working_type == WORKING_NONE) {
        return false;
    }
    element["session_id"] = m_session_id;
    element["path"] = m_path;
    // WORKING_NONE has already returned, so whatever is not an upload here is a download.
    element["status"] = m_working_type == WORKING_UPLOAD ? "uploading" : "downloading";
    element["progress"] = m_sent_bytes;
    element["total_size"] = m_total_size;
    return true;
}
