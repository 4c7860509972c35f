// SourceStamp: the identity and times of a file's content.
#include "SourceStamp.h"

// Copies the stat fields that tell a file and its content state apart, for later comparison with
// Same.
SourceStamp SourceStamp::Of(const struct stat& st)
{
    SourceStamp stamp;
    stamp.taken = true;
    stamp.dev = st.st_dev;
    stamp.ino = st.st_ino;
    stamp.size = st.st_size;
    stamp.mtime = st.st_mtim;
    stamp.ctime = st.st_ctim;
    return stamp;
}

bool SourceStamp::Same(const SourceStamp& o) const
{
    // Two stamps that were never taken are not the same; nanoseconds count too.
    return taken && o.taken && dev == o.dev && ino == o.ino && size == o.size &&
           mtime.tv_sec == o.mtime.tv_sec && mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
           ctime.tv_nsec == o.ctime.tv_nsec;
}
