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
// readiness.
//
// A watched descriptor that is not open (its owner closed it without
// unregistering) is logged as select() would fail ("Failed to select.",
// EBADF) and disarmed (effective 0) until its owner updates or unregisters
// it; the other channels are still served. Failing the whole wait instead
// would make every later wait fail at once: the loop would spin and never
// serve its healthy channels.
//
// Besides the channels it can watch one wake key (the loop's posted-work
// descriptor): a readable wake key ends the wait but is never reported as a
// channel.
class SelectSelector : public Selector {
public:
    SelectSelector() : woken_(false) {}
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

    // Waits at most timeout_msec milliseconds; 0 does not wait, -1 waits
    // without a time limit.
    std::vector<SelectableChannel*> Wait(int timeout_msec) { return DoSelect(timeout_msec); }
    void SetWakeKey(SelectKey key) { wake_key_ = key; }
    // Whether a wait since the last call found the wake key readable.
    bool TakeWoken() {
        bool woken = woken_;
        woken_ = false;
        return woken;
    }

    const std::vector<SelectableChannel*>& GetChannels() const { return channels_; }

private:
    std::vector<SelectableChannel*> DoSelect(int timeout_msec);

    std::vector<SelectableChannel*> channels_;
    SelectKey wake_key_;
    bool woken_;
};

}  // namespace EventLoop

#endif
