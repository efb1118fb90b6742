/*
 * Checks the in-process notification center. post() calls the observers of a name at once, in the
 * order they were added. Observers removed during a delivery are skipped, and ones added during it
 * wait for the next post. Observers with an owner go when the owner does, and postOnMain from
 * another thread is delivered later by the main thread's event loop.
 */
#include "platform/NotificationCenter.h"

#include "TestSupport.h"

#include <QThread>
#include <gtest/gtest.h>

#include <thread>

TEST(NotificationCenter, DeliversSynchronouslyInRegistrationOrder) {
    NotificationCenter nc;
    QStringList calls;
    nc.addObserver("A", [&](const Notification& n) { calls << "first:" + n.userInfo.value("index").toString(); });
    // An observer of another name must not be called by a post of "A".
    nc.addObserver("B", [&](const Notification&) { calls << "other"; });
    nc.addObserver("A", [&](const Notification&) { calls << "second"; });
    nc.post("A", {{"index", 7}});
    EXPECT_EQ(calls, QStringList({"first:7", "second"}));
}

TEST(NotificationCenter, RemovalDuringDeliveryAndOwnerLifetime) {
    NotificationCenter nc;
    QStringList calls;
    NotificationCenter::ObserverId second = 0;
    nc.addObserver("A", [&](const Notification&) {
        calls << "first";
        nc.removeObserver(second);  // removed before its turn: never called
        // An observer added during a delivery is not called by that post, but it is called by the
        // next one.
        nc.addObserver("A", [&](const Notification&) { calls << "added-late"; });
    });
    second = nc.addObserver("A", [&](const Notification&) { calls << "second"; });
    nc.post("A");
    EXPECT_EQ(calls, QStringList({"first"}));
    calls.clear();

    auto* owner = new QObject;
    nc.addObserver(
        "A", [&](const Notification&) { calls << "owned"; }, owner);
    // Deleting the owner drops its observer before the next post.
    delete owner;
    nc.post("A");
    EXPECT_FALSE(calls.contains("owned"));
    EXPECT_TRUE(calls.contains("added-late"));

    QObject keeper;
    nc.addObserver(
        "C", [&](const Notification&) { calls << "kept"; }, &keeper);
    // Removes only the observers this owner added for "C".
    nc.removeObserversOf(&keeper, "C");
    nc.post("C");
    EXPECT_FALSE(calls.contains("kept"));
}

TEST(NotificationCenter, PostOnMainFromAnotherThreadArrivesOnMainThread) {
    NotificationCenter nc;
    QThread* deliveredOn = nullptr;
    int count = 0;
    nc.addObserver("lost", [&](const Notification& n) {
        deliveredOn = QThread::currentThread();
        count += n.userInfo.value("n").toInt();
    });
    std::thread t([&] {
        nc.postOnMain("lost", {{"n", 1}});
        nc.postOnMain("lost", {{"n", 2}});
    });
    t.join();
    // postOnMain only queues the notifications, so nothing arrives until waitUntil runs the event
    // loop.
    EXPECT_EQ(count, 0);  // nothing before the event loop runs
    ASSERT_TRUE(kelmora::test::waitUntil([&] { return count == 3; }));
    // Delivered on the test's main thread, not on the posting thread.
    EXPECT_EQ(deliveredOn, QThread::currentThread());
}
