// The control worker: requests carried out one at a time in arrival order,
// the after-answer work of each once its sender has the reply, and no sender
// left waiting once the worker has ended.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ControlWorker.h"
#include "PObject.h"

namespace {

// Eight threads share one worker and send 200 requests each. The number t * 1000 + i is unique
// because i stays below 200 (thread 3 sends 3000 to 3199), so a reply handed to the wrong sender
// shows up as a mismatch.
TEST(ControlWorker, RequestsRunOneAtATimeAndEverySenderGetsItsOwnReply)
{
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    ControlWorker worker("ipc_test", [&](PObject& request, PObject& reply) {
        // A second handler call overlapping this one would count 2 here and push `most` past the 1
        // expected at the end.
        const int now = ++inside;
        most = std::max(most.load(), now);
        reply["echo"] = request["n"].asInt32();
        --inside;
        return request["action"].asString() != ustring("stop");
    });
    ASSERT_EQ(0, worker.run());
    std::vector<std::thread> senders;
    std::atomic<int> wrong{0};
    for (int t = 0; t < 8; ++t) {
        senders.emplace_back([&worker, &wrong, t] {
            for (int i = 0; i < 200; ++i) {
                PObject request;
                request["n"] = t * 1000 + i;
                PObject reply;
                // The handler sets only "echo", so the "ack" checked here has to come from the
                // worker itself.
                if (worker.send_message(request, reply) != 0 || reply["echo"].asInt32() != t * 1000 + i ||
                    reply["ack"].asString() != ustring("ok")) {
                    ++wrong;
                }
            }
        });
    }
    for (auto& s : senders) s.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_EQ(1, most.load());
    worker.kill();
    EXPECT_FALSE(worker.running());
}

TEST(ControlWorker, AfterAnswerRunsOncePerRequestOnceItsSenderHasTheReply)
{
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> order;
    int answered = 0;  // senders back from send_message
    ControlWorker worker(
        "ipc_test",
        [&](PObject& request, PObject&) {
            std::lock_guard<std::mutex> lock(mutex);
            order.push_back("handle " + std::to_string(request["n"].asInt32()));
            return request["action"].asString() != ustring("stop");
        },
        [&] {
            std::unique_lock<std::mutex> lock(mutex);
            // Before its answer the sender would still be waiting: this
            // would time out.
            const size_t handled = order.size();
            // `order` holds a handle and an after entry for each earlier request plus the current
            // handle, so its sizes 1, 3 and 5 give 1, 2 and 3 senders to wait for. The wait
            // releases the mutex, which lets the main thread raise `answered`.
            const bool back = changed.wait_for(lock, std::chrono::seconds(10),
                                               [&] { return answered >= static_cast<int>((handled + 1) / 2); });
            order.push_back(back ? "after" : "after, sender still waiting");
        });
    ASSERT_EQ(0, worker.run());
    for (int n = 0; n < 3; ++n) {
        PObject request;
        request["n"] = n;
        if (n == 2) request["action"] = "stop";
        EXPECT_EQ(0, worker.send_message(request));
        // Locked only after send_message has returned: the handler takes the same mutex, so
        // holding it across the call would block both sides.
        std::lock_guard<std::mutex> lock(mutex);
        ++answered;
        changed.notify_all();
    }
    // Joins the worker before `order` is read without the lock; otherwise the last "after" might
    // still be missing.
    worker.kill();
    const std::vector<std::string> expected = {"handle 0", "after", "handle 1", "after", "handle 2", "after"};
    EXPECT_EQ(expected, order) << "the stopping request gets its hook too";
}

TEST(ControlWorker, NoSenderWaitsForAWorkerThatEnded)
{
    ControlWorker never("ipc_test", [](PObject&, PObject&) { return true; });
    PObject request;
    PObject reply;
    EXPECT_EQ(-1, never.send_message(request, reply)) << "never started";

    ControlWorker worker("ipc_test", [](PObject& request, PObject&) {
        return request["action"].asString() != ustring("stop");
    });
    ASSERT_EQ(0, worker.run());
    PObject stop;
    stop["action"] = "stop";
    EXPECT_EQ(0, worker.send_message(stop));
    // This request carries no "stop" action, so the failure comes from the worker having ended at
    // the previous message.
    EXPECT_EQ(-1, worker.send_message(request, reply)) << "ended on stop";
    EXPECT_TRUE(reply.isNull());
    worker.kill();  // joins without another message
}

}  // namespace
