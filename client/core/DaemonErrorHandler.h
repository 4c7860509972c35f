// DaemonErrorHandler: the engine's error table. Every system-wide error code
// (0 .. -46, texts in ErrorCodes.h) gets a type (who hears about it) and an
// action (what happens to the event that failed). Connection errors may mean
// the engine now talks to another server than before: the connection is
// found again first, and the code may be replaced by a more precise one.
//
// Each user (every error step of the pipeline, every long poller) holds its
// own handler; copies are cheap. The table is read-only after construction,
// so HandleError needs no lock; the re-test blocks the calling thread for as
// long as finding the server takes, and the abort flag ends it early.
#ifndef LOFTRA_CORE_DAEMONERRORHANDLER_H
#define LOFTRA_CORE_DAEMONERRORHANDLER_H

#include <string>
#include <vector>

// The connection manager's record of one linked server.
class Connection;

class DaemonErrorHandler {
public:
    // Who is told: 0 nobody, 1 the session, 2 the connection, 3 the file
    // (locked).
    enum ErrorType { ERROR_TYPE_NONE = 0, ERROR_TYPE_SESSION = 1, ERROR_TYPE_CONNECTION = 2, ERROR_TYPE_FILE_LOCKED = 3 };
    // What happens to the failed event: 0 not decided, 1 done (dropped),
    // 2 put back after 3000 ms, 3 put back at once (set by handlers only).
    enum ErrorAction { ERROR_ACTION_NONE = 0, ERROR_ACTION_DONE = 1, ERROR_ACTION_REDO_LATER = 2, ERROR_ACTION_REDO_NOW = 3 };

    struct ErrorDetail {
        ErrorType type;
        ErrorAction action;
    };

    // What the re-test compares of one way to a server.
    struct ServerWay {
        // The connect method: proxy bit kProxyMethod, tunnel bit kTunnelMethod.
        int method = 0;
        std::string server_address;
        int server_port = 0;
        std::string proxy_address;
        int proxy_port = 0;
        std::string tunnel_address;
        int tunnel_port = 0;
        // The server's id (hb_id).
        std::string server_id;
        int protocol_version = 0;
        int build_number = 0;
        int package_major = 0;
        int package_minor = 0;
    };
    static constexpr int kProxyMethod = 0x10;
    static constexpr int kTunnelMethod = 0x20;

    // Finds a way to a connection's server again: the connection manager's
    // search, seen from the error table.
    class ConnectionFinder {
    public:
        virtual ~ConnectionFinder() = default;
        // Fills the connection's configured way, the way it uses now and a
        // freshly found one; negative when no way is found. Stops early when
        // `abort_flag` (may be null) becomes non-zero.
        virtual int FindAgain(Connection& connection, const int* abort_flag, ServerWay& configured,
                              ServerWay& in_use, ServerWay& found) = 0;
    };

    // The finder every handler's re-test uses (the connection manager
    // installs it; it must outlive every handler). Without one, no server can
    // be reached to verify an error.
    static void SetConnectionFinder(ConnectionFinder* finder);

    DaemonErrorHandler();

    // Stores the row of `code` (0 or negative), growing the table as needed;
    // a positive code is refused (logged).
    void AddErrorDetail(int code, ErrorAction action, ErrorType type);
    // True with the code's row; false (logged) for a code without a row,
    // outputs untouched.
    bool GetErrorDetail(int code, ErrorType& type, ErrorAction& action) const;
    // The decision for `code`; both outputs are always set. A connection
    // error is re-tested first and the row of the resulting code is used.
    void HandleError(int code, Connection& connection, ErrorType& type, ErrorAction& action) const;
    // The code to use for connection error `code` after finding the server
    // again: -2 when it cannot be reached or is reached another way, -36 for
    // another server, -10 for an unsupported one, -33 for a new version,
    // else `code`.
    int VerifyConnectionError(int code, Connection& connection) const;
    // Same, on ways the caller already has; `found` null means not found.
    int VerifyFoundWay(int code, const ServerWay& configured, const ServerWay& in_use, const ServerWay* found) const;

    void SetTaskId(int id) { m_task_id = id; }
    int GetTaskId() const { return m_task_id; }
    void SetAbortFlag(const int* flag) { m_abort_flag = flag; }

private:
    std::vector<ErrorDetail> m_table;
    int m_task_id;
    const int* m_abort_flag;
};

#endif  // LOFTRA_CORE_DAEMONERRORHANDLER_H
