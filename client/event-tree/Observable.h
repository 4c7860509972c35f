// Observers of a subject: the subject calls every observer's Update
// synchronously, in the order they were added. Observers are not owned and
// the list is never shortened, so an observer outlives its subject.
#ifndef CLIENT_EVENT_TREE_OBSERVABLE_H
#define CLIENT_EVENT_TREE_OBSERVABLE_H

#include <vector>

namespace LFEvent {

template <typename Subject, typename Code, typename Argument>
class Observer {
public:
    virtual ~Observer() {}
    virtual void Update(const Subject& subject, Code code, const Argument& argument) = 0;
};

template <typename Subject, typename Code, typename Argument>
class Observable {
public:
    typedef Observer<Subject, Code, Argument> ObserverType;

    virtual ~Observable() {}
    void AddObserver(ObserverType* observer) { observers_.push_back(observer); }

protected:
    bool HasObservers() const { return !observers_.empty(); }
    void NotifyObservers(const Subject& subject, Code code, const Argument& argument) const {
        for (ObserverType* observer : observers_)
            observer->Update(subject, code, argument);
    }

private:
    std::vector<ObserverType*> observers_;
};

}  // namespace LFEvent

#endif
