// The device identity holder.
#include "DeviceUUID.h"

// Keeps one identity text behind a mutex; a reader gets a copy made under the lock, so a later
// SetUUID does not change what the caller holds.
DeviceUUID* DeviceUUID::GetInstance() {
    static DeviceUUID instance;
    return &instance;
}

DeviceUUID::DeviceUUID() : mutex_(PTHREAD_MUTEX_INITIALIZER) {}

DeviceUUID::~DeviceUUID() { pthread_mutex_destroy(&mutex_); }

ustring DeviceUUID::GetUUID() {
    pthread_mutex_lock(&mutex_);
    ustring copy = uuid_;
    pthread_mutex_unlock(&mutex_);
    return copy;
}

int DeviceUUID::SetUUID(const ustring& uuid) {
    pthread_mutex_lock(&mutex_);
    uuid_ = uuid;
    pthread_mutex_unlock(&mutex_);
    return 0;
}
