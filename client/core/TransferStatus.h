// TransferStatus: the progress of the file body a job's stream is moving,
// read from the job's context for the status report. A plain value.
#ifndef LOFTRA_CORE_TRANSFERSTATUS_H
#define LOFTRA_CORE_TRANSFERSTATUS_H

class TransferStatus {
public:
    // 1 while a file body is on the stream, 0 otherwise.
    enum Status { STATUS_IDLE = 0, STATUS_TRANSFERRING = 1 };

    TransferStatus() : m_sent_size(0), m_total_size(0), m_status(STATUS_IDLE) {}

    void SetStatus(Status status) { m_status = status; }
    Status GetStatus() const { return m_status; }
    void SetSentSize(unsigned long long size) { m_sent_size = size; }
    unsigned long long GetSentSize() const { return m_sent_size; }
    void SetTotalSize(unsigned long long size) { m_total_size = size; }
    unsigned long long GetTotalSize() const { return m_total_size; }

private:
    unsigned long long m_sent_size;
    unsigned long long m_total_size;
    Status m_status;
};

#endif  // LOFTRA_CORE_TRANSFERSTATUS_H
