// The qor reference-counted pointer: SharedPointer (strong), WeakPointer
// (weak) and MakeShared. Counts live in a control block and change only under
// its mutex, so handles may be copied and released on any thread; the object
// itself is not protected. Every shared pointer, an empty one included,
// refers to a control block.
#ifndef QOR_SHARED_POINTER_H
#define QOR_SHARED_POINTER_H

#include <stdexcept>
#include <utility>

#include "qor_mutex.h"

namespace qor {

namespace detail {

// Strong and weak counts with their mutex. The block also remembers how to
// delete the object in its own type, so that a handle converted to a base
// class deletes what was made.
class SharedControlBlock {
public:
    SharedControlBlock() : strong(1), weak(0), object(nullptr), destroy(nullptr) {}
    SharedControlBlock(const SharedControlBlock&) = delete;
    SharedControlBlock& operator=(const SharedControlBlock&) = delete;

    void AddStrong() {
        LockGuard guard(mutex);
        ++strong;
    }
    void AddWeak() {
        LockGuard guard(mutex);
        ++weak;
    }
    // Takes one strong reference if the object is still alive.
    bool TryAddStrong() {
        LockGuard guard(mutex);
        if (strong <= 0) {
            return false;
        }
        ++strong;
        return true;
    }
    // Drops one strong reference; deletes the object at 0 and the block when
    // no weak reference remains either. The block may be gone afterwards.
    void ReleaseStrong() {
        void* dead_object = nullptr;
        bool last = false;
        {
            LockGuard guard(mutex);
            if (--strong == 0) {
                last = true;
                dead_object = object;
                object = nullptr;
                // Pin the block while the object dies: its destructor may
                // release weak handles to itself.
                ++weak;
            }
        }
        if (last) {
            if (dead_object != nullptr && destroy != nullptr) {
                destroy(dead_object);
            }
            ReleaseWeak();
        }
    }
    void ReleaseWeak() {
        bool delete_block = false;
        {
            LockGuard guard(mutex);
            --weak;
            delete_block = (weak == 0 && strong == 0);
        }
        if (delete_block) {
            delete this;
        }
    }

    int strong;
    int weak;
    void* object;
    void (*destroy)(void*);
    ThreadMutex mutex;
};

template <class T>
void DestroyObject(void* object) {
    delete static_cast<T*>(object);
}

}  // namespace detail

template <class T>
class WeakPointer;

template <class T>
class SharedPointer {
public:
    // An empty handle with a fresh block (strong count 1, no object).
    SharedPointer() : block_(new detail::SharedControlBlock()), object_(nullptr) {}

    // Takes ownership of `object` with a fresh block.
    explicit SharedPointer(T* object) : block_(new detail::SharedControlBlock()), object_(object) {
        block_->object = object;
        block_->destroy = object != nullptr ? &detail::DestroyObject<T> : nullptr;
    }

    SharedPointer(const SharedPointer& other) : block_(other.block_), object_(other.object_) {
        block_->AddStrong();
    }

    template <class U>
    SharedPointer(const SharedPointer<U>& other) : block_(other.block_), object_(other.object_) {
        block_->AddStrong();
    }

    // A strong handle from a weak one. When the object is gone the result is
    // empty (with a fresh block); with `throw_if_empty` it throws
    // std::runtime_error "empty" instead.
    SharedPointer(const WeakPointer<T>& weak, bool throw_if_empty);

    ~SharedPointer() { block_->ReleaseStrong(); }

    SharedPointer& operator=(const SharedPointer& other) {
        if (this != &other) {
            SharedPointer copy(other);
            Swap(copy);
        }
        return *this;
    }

    // Drops this handle's reference and becomes empty.
    void Dereference() {
        SharedPointer empty;
        Swap(empty);
    }

    T* Get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }
    bool IsNull() const { return object_ == nullptr; }
    int GetStrongCount() const {
        LockGuard guard(block_->mutex);
        return block_->strong;
    }

    bool operator==(const SharedPointer& other) const { return object_ == other.object_; }
    bool operator!=(const SharedPointer& other) const { return object_ != other.object_; }
    bool operator<(const SharedPointer& other) const { return object_ < other.object_; }

    void Swap(SharedPointer& other) {
        std::swap(block_, other.block_);
        std::swap(object_, other.object_);
    }

private:
    template <class U>
    friend class SharedPointer;
    template <class U>
    friend class WeakPointer;
    template <class To, class From>
    friend SharedPointer<To> DynamicPointerCast(const SharedPointer<From>& from);

    SharedPointer(detail::SharedControlBlock* block, T* object) : block_(block), object_(object) {}

    detail::SharedControlBlock* block_;
    T* object_;
};

template <class T>
class WeakPointer {
public:
    // Refers to a fresh block that has never held an object.
    WeakPointer() : block_(new detail::SharedControlBlock()), object_(nullptr) {
        // The fresh block starts with one strong count; turn it into ours.
        block_->strong = 0;
        block_->weak = 1;
    }

    template <class U>
    WeakPointer(const SharedPointer<U>& shared) : block_(shared.block_), object_(shared.object_) {
        block_->AddWeak();
    }

    WeakPointer(const WeakPointer& other) : block_(other.block_), object_(other.object_) {
        block_->AddWeak();
    }

    ~WeakPointer() { block_->ReleaseWeak(); }

    WeakPointer& operator=(const WeakPointer& other) {
        if (this != &other) {
            WeakPointer copy(other);
            std::swap(block_, copy.block_);
            std::swap(object_, copy.object_);
        }
        return *this;
    }

    bool Expired() const {
        LockGuard guard(block_->mutex);
        return block_->strong <= 0;
    }

private:
    template <class U>
    friend class SharedPointer;

    detail::SharedControlBlock* block_;
    T* object_;
};

template <class T>
SharedPointer<T>::SharedPointer(const WeakPointer<T>& weak, bool throw_if_empty)
    : block_(weak.block_), object_(weak.object_) {
    if (!block_->TryAddStrong()) {
        block_ = new detail::SharedControlBlock();
        object_ = nullptr;
        if (throw_if_empty) {
            delete block_;
            throw std::runtime_error("empty");
        }
    }
}

template <class T, class... Args>
SharedPointer<T> MakeShared(Args&&... args) {
    return SharedPointer<T>(new T(std::forward<Args>(args)...));
}

// A handle of another type to the same object, or an empty handle when the
// object is not a `To`.
template <class To, class From>
SharedPointer<To> DynamicPointerCast(const SharedPointer<From>& from) {
    To* object = dynamic_cast<To*>(from.object_);
    if (object == nullptr) {
        return SharedPointer<To>();
    }
    from.block_->AddStrong();
    return SharedPointer<To>(from.block_, object);
}

}  // namespace qor

#endif
