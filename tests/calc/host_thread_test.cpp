#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "calc/host_thread.h"

namespace quillet::calc {
namespace {

// Turns the event loop until `done` holds (or a few seconds passed).
template <typename F> bool spinUntil(F done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

TEST(HostThreadTest, TasksFromManyThreadsRunOnTheHostThreadInTheOrderPosted) {
    HostThread host;
    constexpr int kThreads = 4;
    constexpr int kEach = 500;
    struct Run {
        int thread;
        int sequence;
        bool onHostThread;
    };
    std::vector<Run> runs; // touched by the host thread only
    QThread* const hostThread = QThread::currentThread();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([poster = host.poster(), t, &runs, hostThread] {
            for (int i = 0; i < kEach; ++i)
                EXPECT_TRUE(poster.post([&runs, t, i, hostThread] {
                    runs.push_back({t, i, QThread::currentThread() == hostThread});
                }));
        });
    // The loop turns while they post, as it does while a person works.
    ASSERT_TRUE(spinUntil([&] { return runs.size() == std::size_t(kThreads * kEach); }));
    for (auto& thread : threads)
        thread.join();
    std::vector<int> next(kThreads, 0);
    for (const Run& run : runs) {
        EXPECT_TRUE(run.onHostThread);
        EXPECT_EQ(run.sequence, next[run.thread]++) << "thread " << run.thread;
    }
}

TEST(HostThreadTest, TasksRunInTheOrderTheirPostsWereSequenced) {
    // One poster after another, each waiting for the one before: the
    // office's threads hand over events of one change in this way.
    HostThread host;
    std::vector<int> order;
    std::atomic<int> posted{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([poster = host.poster(), t, &order, &posted] {
            while (posted.load() != t)
                std::this_thread::yield();
            poster.post([&order, t] { order.push_back(t); });
            posted.store(t + 1);
        });
    for (auto& thread : threads)
        thread.join();
    ASSERT_TRUE(spinUntil([&] { return order.size() == 8; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

TEST(HostThreadTest, APostFromTheHostThreadItselfRunsLaterNotInsideThePost) {
    // An office calling back during one of our calls does so on our thread.
    HostThread host;
    bool ran = false;
    ASSERT_TRUE(host.post([&] { ran = true; }));
    EXPECT_FALSE(ran);
    ASSERT_TRUE(spinUntil([&] { return ran; }));
}

TEST(HostThreadTest, ATaskThatYieldsLetsTheNextOnesRunInsideItInOrder) {
    HostThread host;
    std::vector<std::string> trace;
    host.post([&] {
        trace.push_back("first begins");
        // A run yielding after a cell.
        spinUntil([&] { return trace.size() == 3; });
        trace.push_back("first ends");
    });
    host.post([&] { trace.push_back("second"); });
    host.post([&] { trace.push_back("third"); });
    ASSERT_TRUE(spinUntil([&] { return trace.size() == 4; }));
    EXPECT_EQ(trace, (std::vector<std::string>{"first begins", "second", "third", "first ends"}));
}

TEST(HostThreadTest, ATaskThatThrowsIsToldAndTheNextStillRuns) {
    HostThread host;
    bool second = false;
    host.post([] { throw std::runtime_error("the office went away"); });
    host.post([&] { second = true; });
    testing::internal::CaptureStderr();
    const bool ran = spinUntil([&] { return second; });
    const std::string told = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(ran);
    EXPECT_NE(told.find("the office went away"), std::string::npos) << told;
}

TEST(HostThreadTest, DrainRunsEverythingPostedSoFarAtOnce) {
    HostThread host;
    std::vector<int> order;
    for (int i = 0; i < 3; ++i)
        host.post([&order, i] { order.push_back(i); });
    host.drain();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
    // The wake-up still queued finds nothing to run twice.
    QCoreApplication::processEvents();
    EXPECT_EQ(order.size(), 3u);
}

TEST(HostThreadTest, AfterCloseOrDestructionPostsAreDroppedAndWaitingTasksNeverRun) {
    bool ran = false;
    HostThread::Poster poster;
    EXPECT_FALSE(poster.post([&] { ran = true; })); // belongs to no HostThread
    {
        HostThread host;
        poster = host.poster();
        ASSERT_TRUE(poster.post([&] { ran = true; }));
        host.close();
        EXPECT_FALSE(poster.post([&] { ran = true; }));
        QCoreApplication::processEvents();
    }
    EXPECT_FALSE(poster.post([&] { ran = true; }));
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);

    // Destroyed with a task waiting: the task's captures go, it never runs.
    auto held = std::make_shared<int>(0);
    {
        HostThread host;
        host.post([held, &ran] { ran = true; });
    }
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
    EXPECT_EQ(held.use_count(), 1);
}

} // namespace
} // namespace quillet::calc
