// WorkerStatus: the report of one running job (session, path, direction and
// progress) for the status report. The abort filter makes one per job and the
// scheduler hands them out; they are shared through qor::SharedPointer and
// the last holder deletes them. Immutable after construction, so holders on
// any thread may read it.
#ifndef LOFTRA_CORE_WORKERSTATUS_H
#define LOFTRA_CORE_WORKERSTATUS_H

#include "PObject.h"
#include "VazeChannel.h"
#include "ustring.h"

class WorkerStatus : public Vaze::ChannelTaskReport {
public:
    // 0 none (syncer jobs, removes, renames, transfers not yet under way),
    // 1 uploading, 2 downloading.
    enum WorkingType { WORKING_NONE = 0, WORKING_UPLOAD = 1, WORKING_DOWNLOAD = 2 };

    WorkerStatus(unsigned long long session_id, WorkingType type, const ustring& path, unsigned long long sent_bytes,
                 unsigned long long total_size, unsigned long long bit_rate);
    ~WorkerStatus() override;

    unsigned long long GetSessionId() const { return m_session_id; }
    WorkingType GetWorkingType() const { return m_working_type; }
    ustring GetPath() const { return m_path; }
    unsigned long long GetSentBytes() const { return m_sent_bytes; }
    unsigned long long GetTotalSize() const { return m_total_size; }
    unsigned long long GetBitRate() const { return m_bit_rate; }

    // The element of the status reply's "worker_list" for this job; false
    // (nothing written) for a job of working type 0, which is not listed.
    bool ToWorkerListElement(PObject& element) const;

private:
    unsigned long long m_session_id;
    WorkingType m_working_type;
    ustring m_path;
    unsigned long long m_sent_bytes;
    unsigned long long m_total_size;
    unsigned long long m_bit_rate;
};

#endif  // LOFTRA_CORE_WORKERSTATUS_H
