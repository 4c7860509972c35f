// Reference counts, weak promotion and futures of the qor library.
#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

#include "qor_future.h"
#include "qor_shared_pointer.h"

namespace {

// Records destruction in a counter outside the object, which can still be read once the object is
// gone. The virtual destructor lets a Derived be deleted through this type and makes the dynamic
// cast below possible.
struct Counted {
    explicit Counted(std::atomic<int>* deaths) : deaths_(deaths) {}
    virtual ~Counted() { ++*deaths_; }
    std::atomic<int>* deaths_;
};

struct Derived : Counted {
    using Counted::Counted;
};

TEST(SharedPointerTest, LastStrongHandleDeletesObjectOnce) {
    std::atomic<int> deaths(0);
    {
        qor::SharedPointer<Counted> a(new Counted(&deaths));
        EXPECT_EQ(a.GetStrongCount(), 1);
        {
            qor::SharedPointer<Counted> b(a);
            qor::SharedPointer<Counted> c;
            c = b;
            // The three are a, b and c; leaving the inner scope releases two of them without
            // deleting the object.
            EXPECT_EQ(a.GetStrongCount(), 3);
        }
        EXPECT_EQ(a.GetStrongCount(), 1);
        EXPECT_EQ(deaths.load(), 0);
        // Releases at once and leaves the handle null, so its destructor at the end of the scope
        // must not count a second death.
        a.Dereference();
        EXPECT_EQ(deaths.load(), 1);
        EXPECT_TRUE(a.IsNull());
    }
    EXPECT_EQ(deaths.load(), 1);
}

TEST(SharedPointerTest, DefaultHandleIsEmpty) {
    qor::SharedPointer<int> empty;
    EXPECT_TRUE(empty.IsNull());
    // An empty handle reports 1 rather than 0, so the count cannot be used to test for null;
    // IsNull can.
    EXPECT_EQ(empty.GetStrongCount(), 1);
    qor::SharedPointer<int> value = qor::MakeShared<int>(42);
    EXPECT_EQ(*value, 42);
    EXPECT_EQ(*qor::MakeShared<int>(), 0);
}

TEST(SharedPointerTest, WeakPromotion) {
    std::atomic<int> deaths(0);
    qor::SharedPointer<Counted> strong(new Counted(&deaths));
    qor::WeakPointer<Counted> weak(strong);
    {
        // The flag decides what happens when the object is gone: true throws, false gives a null
        // handle. With a live object the promotion adds a strong reference.
        qor::SharedPointer<Counted> promoted(weak, true);
        EXPECT_EQ(promoted.Get(), strong.Get());
        EXPECT_EQ(strong.GetStrongCount(), 2);
    }
    strong.Dereference();
    // The object dies although the weak handle still exists, since weak handles do not keep it
    // alive.
    EXPECT_EQ(deaths.load(), 1);
    EXPECT_TRUE(weak.Expired());

    qor::SharedPointer<Counted> quiet(weak, false);
    EXPECT_TRUE(quiet.IsNull());
    try {
        qor::SharedPointer<Counted> loud(weak, true);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        EXPECT_STREQ(e.what(), "empty");
    }
}

TEST(SharedPointerTest, BaseHandleAndDynamicCast) {
    std::atomic<int> deaths(0);
    {
        qor::SharedPointer<Counted> base(qor::SharedPointer<Derived>(new Derived(&deaths)));
        qor::SharedPointer<Derived> back = qor::DynamicPointerCast<Derived>(base);
        EXPECT_EQ(static_cast<Counted*>(back.Get()), base.Get());
        // The temporary Derived handle is gone by now, which leaves base and back sharing one
        // count across two types.
        EXPECT_EQ(base.GetStrongCount(), 2);
        qor::SharedPointer<Counted> plain(new Counted(&deaths));
        EXPECT_TRUE(qor::DynamicPointerCast<Derived>(plain).IsNull());
    }
    // One Derived and one plain Counted, each deleted once.
    EXPECT_EQ(deaths.load(), 2);
}

// Copies and releases on many threads at once, with weak promotions racing
// the last release: exactly one deletion, no race under ThreadSanitizer.
TEST(SharedPointerTest, ConcurrentCopiesAndPromotions) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> deaths(0);
        qor::SharedPointer<Counted> origin(new Counted(&deaths));
        qor::WeakPointer<Counted> weak(origin);
        std::vector<std::thread> threads;
        std::atomic<bool> go(false);
        for (int t = 0; t < 4; ++t) {
            // Made before the thread starts, so every thread owns a strong reference from its
            // first step.
            qor::SharedPointer<Counted> mine(origin);
            threads.emplace_back([mine, weak, &go]() mutable {
                while (!go.load()) {
                }
                for (int i = 0; i < 200; ++i) {
                    qor::SharedPointer<Counted> copy(mine);
                    qor::SharedPointer<Counted> promoted(weak, false);
                    qor::WeakPointer<Counted> another(copy);
                }
                // The other threads may still hold theirs, so the late promotions below can meet
                // either a live or a deleted object.
                mine.Dereference();
                for (int i = 0; i < 50; ++i) {
                    qor::SharedPointer<Counted> late(weak, false);
                }
            });
        }
        // Released before the gate opens, which makes sure the last strong reference is dropped by
        // one of the threads.
        origin.Dereference();
        go.store(true);
        for (auto& t : threads) t.join();
        EXPECT_EQ(deaths.load(), 1);
        EXPECT_TRUE(weak.Expired());
    }
}

TEST(FutureTest, GetAfterSetReturnsAtOnce) {
    qor::Promise<bool> promise;
    promise.Set(true);
    EXPECT_TRUE(promise.GetFuture().Get());
}

TEST(FutureTest, TwoWaitersOnCopiesWakeAfterOneSet) {
    qor::Promise<bool> promise;
    qor::Future<bool> first = promise.GetFuture();
    qor::Future<bool> second = promise.GetFuture();
    std::atomic<int> woke(0);
    std::thread a([&] { if (first.Get()) ++woke; });
    std::thread b([&] { if (second.Get()) ++woke; });
    // Holds however far the two threads have got, because Set is called only afterwards.
    EXPECT_FALSE(first.IsReady());
    promise.Set(true);
    a.join();
    b.join();
    EXPECT_EQ(woke.load(), 2);
}

}  // namespace
