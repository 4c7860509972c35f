// A unit of work. A runnable handed to an executor or a pool belongs to it
// and is deleted right after its Run returns.
#ifndef QOR_RUNNABLE_H
#define QOR_RUNNABLE_H

namespace qor {

class Runnable {
public:
    virtual ~Runnable() {}
    virtual void Run() = 0;
};

}  // namespace qor

#endif
