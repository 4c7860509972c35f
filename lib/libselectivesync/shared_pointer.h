// shared_pointer: the engine's reference-counted owning pointer. A handle
// holds a shared block {count, mutex} and the object; the last handle to let
// go deletes the object. Distinct from qor::SharedPointer (no weak count).
//
// Thread safety: the count is guarded by the block's mutex, so handles to one
// object may be copied and dropped from different threads. One handle object
// must not be assigned on one thread while another thread reads it.
#ifndef LOFTRA_SHARED_POINTER_H
#define LOFTRA_SHARED_POINTER_H

#include <pthread.h>

#include <cstddef>

template <typename T>
class shared_pointer {
public:
    shared_pointer() : block_(nullptr), object_(nullptr) {}
    // Takes ownership of object with a fresh count of 1.
    explicit shared_pointer(T* object) : block_(nullptr), object_(nullptr) { *this = object; }

    shared_pointer(const shared_pointer& other) : block_(other.block_), object_(other.object_) { AddReference(); }
    shared_pointer(shared_pointer&& other) noexcept : block_(other.block_), object_(other.object_) {
        other.block_ = nullptr;
        other.object_ = nullptr;
    }

    ~shared_pointer() { dereference(); }

    shared_pointer& operator=(const shared_pointer& other) {
        if (block_ == other.block_) return *this;
        // Take the new reference first: other may be kept alive only by us.
        Block* block = other.block_;
        T* object = other.object_;
        if (block != nullptr) {
            pthread_mutex_lock(&block->mutex);
            ++block->count;
            pthread_mutex_unlock(&block->mutex);
        }
        dereference();
        block_ = block;
        object_ = object;
        return *this;
    }

    shared_pointer& operator=(shared_pointer&& other) noexcept {
        if (this != &other) {
            dereference();
            block_ = other.block_;
            object_ = other.object_;
            other.block_ = nullptr;
            other.object_ = nullptr;
        }
        return *this;
    }

    // Does nothing for the object already held; otherwise drops the old
    // reference and owns object with a fresh count of 1 (null holds nothing).
    shared_pointer& operator=(T* object) {
        if (object == object_) return *this;
        dereference();
        if (object != nullptr) {
            block_ = new Block;
            block_->count = 1;
            pthread_mutex_init(&block_->mutex, nullptr);
            object_ = object;
        }
        return *this;
    }

    // Drops this handle's reference; the last one frees the block and
    // deletes the object. The handle is empty afterwards.
    void dereference() {
        Block* block = block_;
        T* object = object_;
        block_ = nullptr;
        object_ = nullptr;
        if (block == nullptr) return;
        pthread_mutex_lock(&block->mutex);
        bool last = --block->count == 0;
        pthread_mutex_unlock(&block->mutex);
        if (last) {
            pthread_mutex_destroy(&block->mutex);
            delete block;
            delete object;
        }
    }

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    T& operator*() const { return *object_; }
    explicit operator bool() const { return object_ != nullptr; }

    // References to the object, 0 for an empty handle.
    int use_count() const {
        if (block_ == nullptr) return 0;
        pthread_mutex_lock(&block_->mutex);
        int count = block_->count;
        pthread_mutex_unlock(&block_->mutex);
        return count;
    }

private:
    struct Block {
        int count;
        pthread_mutex_t mutex;
    };

    void AddReference() {
        if (block_ == nullptr) return;
        pthread_mutex_lock(&block_->mutex);
        ++block_->count;
        pthread_mutex_unlock(&block_->mutex);
    }

    Block* block_;
    T* object_;
};

#endif  // LOFTRA_SHARED_POINTER_H
