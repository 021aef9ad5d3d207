#include <chrono>
#include <cmath>
#include <deque>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QObject>
#include <QTimer>

#include "platform/toolkit/colour.h"
#include "platform/toolkit/runtime.h"
#include "tests/support/stepped_clock.h"

namespace quillet::toolkit {
namespace {

// Installs a fixed sequence of draws for one test and restores the default.
class Draws {
public:
    explicit Draws(std::vector<float> values) : m_values(values.begin(), values.end()) {
        setRandomSource([this] {
            const float value = m_values.front();
            m_values.pop_front();
            return value;
        });
    }
    ~Draws() { setRandomSource({}); }
    std::size_t left() const { return m_values.size(); }

private:
    std::deque<float> m_values;
};

constexpr float largestBelowOne = 0x1.fffffep-1f; // 0.99999994

// The float nearest (k + 0.5) / 255; in single precision most of them scale
// back to exactly k + 0.5.
float halfway(int k) {
    return (static_cast<float>(k) + 0.5f) / 255.0f;
}

TEST(RandomColour, FlooredTakesRedGreenBlueInDrawOrder) {
    Draws draws({0.0f, 0.5f, largestBelowOne});
    const Colour colour = flooredRandomColour();
    EXPECT_EQ(draws.left(), 0u);
    EXPECT_EQ(redOf(colour), 1);
    EXPECT_EQ(greenOf(colour), 128); // floor(127.5 + 1)
    EXPECT_EQ(blueOf(colour), 255);
    EXPECT_EQ(colour >> 24, 0u);
}

TEST(RandomColour, RoundedTakesRedGreenBlueInDrawOrder) {
    Draws draws({0.0f, largestBelowOne, 0.5f});
    const Colour colour = roundedRandomColour();
    EXPECT_EQ(draws.left(), 0u);
    EXPECT_EQ(redOf(colour), 0);
    EXPECT_EQ(greenOf(colour), 255);
    EXPECT_EQ(blueOf(colour), 128); // 127.5 goes to the even 128
}

TEST(RandomColour, RoundedHalvesGoToTheEvenNeighbour) {
    for (int k = 0; k < 255; ++k) {
        const float draw = halfway(k);
        const float scaled = draw * 255.0f;
        if (scaled != static_cast<float>(k) + 0.5f)
            continue; // this draw is not an exact half in single precision
        const int even = (k % 2 == 0) ? k : k + 1;
        EXPECT_EQ(roundedComponent(draw), even) << "k = " << k;
    }
    // The first halves, the ones away-from-zero rounding gets wrong.
    ASSERT_EQ(halfway(0) * 255.0f, 0.5f);
    EXPECT_EQ(roundedComponent(halfway(0)), 0);
    ASSERT_EQ(halfway(2) * 255.0f, 2.5f);
    EXPECT_EQ(roundedComponent(halfway(2)), 2);
}

TEST(RandomColour, RoundedJustAroundAHalf) {
    const float half = halfway(0);
    EXPECT_EQ(roundedComponent(std::nextafter(half, 0.0f)), 0);
    EXPECT_EQ(roundedComponent(std::nextafter(half, 1.0f)), 1);
}

TEST(RandomColour, FlooredStaysWithinOneTo255AtTheEdges) {
    struct Case {
        float draw;
        int component;
    };
    const Case cases[] = {
        {0.0f, 1},
        // Single-precision arithmetic, as the draws: the product of the float
        // just below 1/255 rounds to 1 before the floor sees it.
        {std::nextafter(1.0f / 255.0f, 0.0f), 2},
        {1.0f / 255.0f, 2},
        {std::nextafter(std::nextafter(1.0f / 255.0f, 0.0f), 0.0f), 1},
        {0.5f / 255.0f, 1},
        {254.0f / 255.0f, 255},
        {largestBelowOne, 255},
    };
    for (const Case& c : cases)
        EXPECT_EQ(flooredComponent(c.draw), c.component) << c.draw;
}

TEST(RandomSource, DefaultDrawsStayBelowOne) {
    setRandomSource({});
    for (int i = 0; i < 100000; ++i) {
        const float draw = nextRandom();
        ASSERT_GE(draw, 0.0f);
        ASSERT_LT(draw, 1.0f);
    }
}

TEST(TimeOfDay, InjectedSourceAndClock) {
    setTimeOfDaySource([] { return 3661.25; });
    EXPECT_EQ(timeOfDay(), 3661.25);
    setTimeOfDaySource({});
    const double now = timeOfDay();
    EXPECT_GE(now, 0.0);
    EXPECT_LT(now, 86400.0);
}

// Counts what reaches it: posted events, queued calls, zero-time single-shots.
class Receiver : public QObject {
public:
    static constexpr auto kind = static_cast<QEvent::Type>(QEvent::User + 17);
    int posted = 0;
    int queued = 0;
    int shots = 0;

protected:
    bool event(QEvent* e) override {
        if (e->type() != kind)
            return QObject::event(e);
        ++posted;
        return true;
    }
};

// Every call delivers what Qt holds, also right after a call that asked the
// operating system, when the next call does not ask it again.
TEST(DoEvents, DeliversWhatQtHoldsAtEveryCall) {
    Receiver receiver;
    for (int round = 1; round <= 50; ++round) {
        askSystemAtNextYield();
        doEvents();
        QCoreApplication::postEvent(&receiver, new QEvent(Receiver::kind));
        QMetaObject::invokeMethod(
            &receiver, [&] { ++receiver.queued; }, Qt::QueuedConnection);
        QTimer::singleShot(0, &receiver, [&] { ++receiver.shots; });
        doEvents();
        ASSERT_EQ(receiver.posted, round);
        ASSERT_EQ(receiver.queued, round);
        ASSERT_EQ(receiver.shots, round);
    }
}

TEST(DoEvents, DeliversADueTimerOnceTheIntervalHasPassed) {
    quillet::test::SteppedClock clock;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    askSystemAtNextYield();
    doEvents();
    timer.start(1);
    // Past the timer's due time, by the system's clock (without an event loop
    // to deliver it meanwhile), and past the interval between two asks.
    const QDeadlineTimer patience(5000);
    while (timer.remainingTime() > 0 && !patience.hasExpired())
        std::this_thread::yield();
    clock.advance(std::chrono::milliseconds(20));
    doEvents();
    EXPECT_EQ(ticks, 1);
}

// A run's first yield asks the operating system, however recently the last
// yield did.
TEST(DoEvents, AsksTheSystemWhenToldTo) {
    QTimer timer;
    timer.setSingleShot(true);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    for (int round = 1; round <= 20; ++round) {
        askSystemAtNextYield();
        doEvents();
        timer.start(0);
        askSystemAtNextYield();
        doEvents();
        ASSERT_EQ(ticks, round);
    }
}

} // namespace
} // namespace quillet::toolkit
