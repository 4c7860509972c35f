// The registry's record of one session.
#include "session-obj.h"

SessionObj::SessionObj(const SessionInfo& info)
    : m_info(info), m_status(kNotReported), m_error(SessionError::None), m_file_cnt(0)
{
}
