// Readiness selection for the event loop. Channels carry three words of
// readiness bits (read 1, write 2, aborted 8, one-shot 0x10): interest (what
// the owner wants), effective (what the selector waits for) and active (what
// the current pass found). A one-shot channel that was found ready is
// disarmed (effective 0) until the loop updates it again.
//
// Everything here is used on the loop thread only.
#ifndef EVENTLOOP_SELECTOR_H
#define EVENTLOOP_SELECTOR_H

#include <vector>

namespace EventLoop {

enum ReadyOps {
    kOpRead = 1,
    kOpWrite = 2,
    kOpAborted = 8,
    kOpOneShot = 0x10,
};

class SelectableChannel;

class Selector {
public:
    // One native descriptor; -1 is invalid.
    class SelectKey {
    public:
        SelectKey() : key_(-1) {}
        explicit SelectKey(int key) : key_(key) {}
        int GetNativeKey() const { return key_; }
        void SetNativeKey(int key) { key_ = key; }
        bool IsValid() const { return key_ != -1; }

    private:
        int key_;
    };

    virtual ~Selector() {}
    virtual bool Open() = 0;
    virtual bool Close() = 0;
    virtual std::vector<SelectableChannel*> Select() = 0;
    virtual std::vector<SelectableChannel*> Select(int timeout_msec) = 0;
    virtual bool Register(SelectableChannel* channel) = 0;
    virtual bool Update(SelectableChannel* channel) = 0;
    virtual bool Unregister(SelectableChannel* channel) = 0;
};

class SelectableChannel {
public:
    SelectableChannel() : interest_ops_(0), effective_ops_(0), active_ops_(0) {}
    virtual ~SelectableChannel() {}
    virtual Selector::SelectKey GetSelectKey() = 0;

    int GetInterestOps() const { return interest_ops_; }
    void SetInterestOps(int ops) { interest_ops_ = ops; }
    int GetEffectiveOps() const { return effective_ops_; }
    void SetEffectiveOps(int ops) { effective_ops_ = ops; }
    int GetActiveOps() const { return active_ops_; }
    void SetActiveOps(int ops) { active_ops_ = ops; }

private:
    int interest_ops_;
    int effective_ops_;
    int active_ops_;
};

// The loop's selector. Channels are kept in registration order, without a
// duplicate check (a channel must not be registered twice).
//
// It waits with poll() rather than select(): select() sets only hold
// descriptors below FD_SETSIZE (1024), and an engine with many channels (or
// many open files) hands out larger ones, which select() would write past
// the end of its sets. poll() has no such limit and reports the same
// readiness; a watched descriptor that is not open fails the wait as it
// would under select() (EBADF).
class SelectSelector : public Selector {
public:
    SelectSelector() {}
    SelectSelector(const SelectSelector&) = delete;
    SelectSelector& operator=(const SelectSelector&) = delete;

    bool Open() override { return true; }
    bool Close() override { return true; }
    // Waits without a time limit.
    std::vector<SelectableChannel*> Select() override;
    // Waits at most timeout_msec (> 0) milliseconds.
    std::vector<SelectableChannel*> Select(int timeout_msec) override;
    bool Register(SelectableChannel* channel) override;
    bool Update(SelectableChannel* channel) override;
    bool Unregister(SelectableChannel* channel) override;

    const std::vector<SelectableChannel*>& GetChannels() const { return channels_; }

private:
    std::vector<SelectableChannel*> DoSelect(int timeout_msec);

    std::vector<SelectableChannel*> channels_;
};

}  // namespace EventLoop

#endif
