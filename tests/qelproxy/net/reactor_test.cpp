/*
 * Checks the select-based reactor: registering descriptors with handlers, dispatch calling ready
 * ones in ascending descriptor order, removal when a handler returns false, the limits on which
 * descriptors are accepted, and timeout behaviour. Recorder logs each call and drains one
 * datagram, so the next dispatch does not see the same data again. ReadyPair is a Unix datagram
 * socketpair whose reading end becomes ready when poke sends a byte. The last test registers from
 * a second thread while the owner thread keeps dispatching.
 */
#include "nattraver/net/qelreactor/Reactor.h"

#include "Infra3/Time.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>
#include <vector>

using namespace Vantor::Qel;
using Vantor::Infra::getCurrentThreadId;
using Vantor::Infra::getElapsedMs;

namespace {

// Records calls; returns false for the descriptors it is told to drop.
struct Recorder {
    std::vector<int> calls;
    std::vector<int> dropOnCall;
    bool onReady(int fd)
    {
        calls.push_back(fd);
        char buf[16];
        ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        for (int d : dropOnCall) {
            if (d == fd)
                return false;
        }
        return true;
    }
};

// A datagram socket pair with data waiting on the reading end.
struct ReadyPair {
    int fds[2] = {-1, -1};
    // fds[1] is the writing end and fds[0] is the end the reactor watches.
    ReadyPair() { ::socketpair(AF_UNIX, SOCK_DGRAM, 0, fds); }
    ~ReadyPair()
    {
        ::close(fds[0]);
        ::close(fds[1]);
    }
    void poke() { (void)::send(fds[1], "x", 1, 0); }
    int fd() const { return fds[0]; }
};

timeval ms(int v)
{
    // Converts milliseconds to a timeval, for example 1500 to {1, 500000}.
    return timeval{v / 1000, (v % 1000) * 1000};
}

} // namespace

TEST(ReactorSelect, CallsReadyDescriptorsInAscendingOrder)
{
    ReactorSelect reactor(getCurrentThreadId());
    Recorder rec;
    std::vector<ReadyPair> pairs(4);
    // Registered highest first: the call order must not follow registration.
    for (int i = 3; i >= 0; --i)
        ASSERT_EQ(reactor.registFd(pairs[static_cast<size_t>(i)].fd(), ReactorHandler(&Recorder::onReady, &rec)), 0);
    EXPECT_EQ(reactor.getFdCount(), 4);
    pairs[3].poke();
    pairs[0].poke();
    pairs[2].poke();
    timeval tv = ms(500);
    // A dispatch that has descriptors registered returns 0.
    ASSERT_EQ(reactor.dispatch(&tv), 0);
    std::vector<int> want = {pairs[0].fd(), pairs[2].fd(), pairs[3].fd()};
    EXPECT_EQ(rec.calls, want);
    EXPECT_EQ(tv.tv_sec, 0);
    // dispatch works on its own copy of the timeout and does not write the time left back into tv.
    EXPECT_EQ(tv.tv_usec, 500000); // the caller's time-out is left as it was
}

TEST(ReactorSelect, HandlerReturningFalseIsCalledOnceAndRemoved)
{
    ReactorSelect reactor(getCurrentThreadId());
    Recorder rec;
    ReadyPair a, b;
    rec.dropOnCall = {a.fd()};
    reactor.registFd(a.fd(), ReactorHandler(&Recorder::onReady, &rec));
    reactor.registFd(b.fd(), ReactorHandler(&Recorder::onReady, &rec));
    a.poke();
    timeval tv = ms(200);
    ASSERT_EQ(reactor.dispatch(&tv), 0);
    // a returned false on its only call, so only b stays registered.
    EXPECT_EQ(reactor.getFdCount(), 1);
    a.poke();
    b.poke();
    ASSERT_EQ(reactor.dispatch(&tv), 0);
    // a is not called a second time even though it was poked again; only b is.
    std::vector<int> want = {a.fd(), b.fd()};
    EXPECT_EQ(rec.calls, want);
}

TEST(ReactorSelect, RegistrationRules)
{
    ReactorSelect reactor(getCurrentThreadId());
    Recorder first, second;
    ReadyPair p;
    struct Case { int fd; int result; };
    // Descriptor 0, negative descriptors and anything at or past FD_SETSIZE are all refused with
    // -1.
    for (Case c : {Case{0, -1}, Case{-3, -1}, Case{FD_SETSIZE, -1}, Case{FD_SETSIZE + 100, -1}}) {
        EXPECT_EQ(reactor.registFd(c.fd, ReactorHandler(&Recorder::onReady, &first)), c.result) << c.fd;
        // Unregistering a non-positive descriptor fails. For the other cases the test unregisters
        // descriptor 1, which was never registered, and expects 0.
        EXPECT_EQ(reactor.unregistFd(c.fd <= 0 ? c.fd : 1), c.fd <= 0 ? -1 : 0) << c.fd;
    }
    EXPECT_EQ(reactor.getFdCount(), 0);

    // The same descriptor twice: one entry, the later handler.
    EXPECT_EQ(reactor.registFd(p.fd(), ReactorHandler(&Recorder::onReady, &first)), 0);
    // Registering the same descriptor again replaces its handler, so only second is called below.
    EXPECT_EQ(reactor.registFd(p.fd(), ReactorHandler(&Recorder::onReady, &second)), 0);
    EXPECT_EQ(reactor.getFdCount(), 1);
    p.poke();
    timeval tv = ms(200);
    ASSERT_EQ(reactor.dispatch(&tv), 0);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls.size(), 1u);
    EXPECT_EQ(reactor.unregistFd(p.fd()), 0);
    EXPECT_EQ(reactor.getFdCount(), 0);
}

TEST(ReactorSelect, DescriptorBeyondTheSetLimitIsRefused)
{
    rlimit lim;
    ::getrlimit(RLIMIT_NOFILE, &lim);
    if (lim.rlim_cur <= FD_SETSIZE + 10) {
        rlimit raised = lim;
        // Raises the soft limit to FD_SETSIZE + 64, capped at the hard limit; if that still cannot
        // reach past FD_SETSIZE + 10, the test skips.
        raised.rlim_cur = lim.rlim_max < FD_SETSIZE + 64 ? lim.rlim_max : FD_SETSIZE + 64;
        ::setrlimit(RLIMIT_NOFILE, &raised);
        ::getrlimit(RLIMIT_NOFILE, &lim);
    }
    if (lim.rlim_cur <= FD_SETSIZE + 10)
        GTEST_SKIP() << "descriptor limit too low to reach past FD_SETSIZE";
    ReadyPair p;
    // F_DUPFD_CLOEXEC returns the lowest free descriptor at or above FD_SETSIZE + 5, which
    // select's fd_set cannot hold.
    int high = ::fcntl(p.fd(), F_DUPFD_CLOEXEC, FD_SETSIZE + 5);
    ASSERT_GE(high, FD_SETSIZE);
    ReactorSelect reactor(getCurrentThreadId());
    Recorder rec;
    EXPECT_EQ(reactor.registFd(high, ReactorHandler(&Recorder::onReady, &rec)), -1);
    EXPECT_EQ(reactor.getFdCount(), 0);
    timeval tv = ms(20);
    // A reactor with nothing registered returns -1 from dispatch.
    EXPECT_EQ(reactor.dispatch(&tv), -1); // nothing registered
    ::close(high);
}

TEST(ReactorSelect, EmptyReactorSleepsTheTimeout)
{
    ReactorSelect reactor(getCurrentThreadId());
    timeval tv = ms(50);
    uint64_t t0 = getElapsedMs();
    EXPECT_EQ(reactor.dispatch(&tv), -1);
    // A 50 ms timeout must still pass in full; 49 leaves 1 ms of slack for the clock's
    // granularity.
    EXPECT_GE(getElapsedMs() - t0, 49u);
    EXPECT_STREQ(reactor.getName(), "select");
}

TEST(ReactorSelect, TimeoutWithNothingReadyCallsNobody)
{
    ReactorSelect reactor(getCurrentThreadId());
    Recorder rec;
    ReadyPair p;
    reactor.registFd(p.fd(), ReactorHandler(&Recorder::onReady, &rec));
    timeval tv = ms(30);
    // A plain timeout with descriptors registered still returns 0 and calls no handler.
    EXPECT_EQ(reactor.dispatch(&tv), 0);
    EXPECT_TRUE(rec.calls.empty());
}

// Registrations from another thread while the owner dispatches are carried out.
TEST(ReactorSelect, ForeignThreadRegistrationIsAccepted)
{
    auto reactor = createReactorImp(2, getCurrentThreadId());
    ASSERT_TRUE(reactor);
    std::vector<ReadyPair> pairs(8);
    Recorder rec;
    std::thread other([&] {
        for (ReadyPair& p : pairs) {
            reactor->registFd(p.fd(), ReactorHandler(&Recorder::onReady, &rec));
            p.poke();
        }
    });
    uint64_t t0 = getElapsedMs();
    // The loop polls in 10 ms slices for up to 5 s. Handlers run on this thread, so only this
    // thread reads rec.calls.
    while (rec.calls.size() < pairs.size() && getElapsedMs() - t0 < 5000) {
        timeval tv = ms(10);
        reactor->dispatch(&tv);
    }
    other.join();
    // All eight registrations made from the other thread take effect, and each handler is called
    // once.
    EXPECT_EQ(reactor->getFdCount(), 8);
    EXPECT_EQ(rec.calls.size(), pairs.size());
}
