/*
 * Drives SocketReactor over real pipes and a socket pair and checks which handlers a pass calls,
 * and with which flags. A test makes a ProbeHandler over a descriptor, registers its entry, runs
 * PollOnce and compares the recorded flags; sFalse from a pass means that it called nothing.
 * Further tests cover the waker that ends a blocked poll, deadlines, marks, broadcasts and
 * failures injected into poll and malloc. Entries are unregistered before their probe is released,
 * and the fixture then checks that no counted object is left.
 */
#include "socket_reactor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "orx/module_object_count.h"
#include "orx_test/gate.h"
#include "orx_test/heap_failures.h"
#include "orx_test/socket_calls.h"
#include "reactor_waker.h"

namespace {

using orx::objptr_t;
using orx::SocketReactor;

// A handler over a descriptor of the test: records the flags of every call and runs a hook.
class ProbeHandler : public orx::IPollHandler,
                     public orx::IWeakReferenceSource,
                     public orx::WeakReferenceSlot {
public:
    using Interfaces = orx::InterfaceList<orx::IPollHandler, orx::IWeakReferenceSource>;
    // The three reference methods stay pure here; the WeaklyReferenced class that MakeProbe
    // instantiates supplies them.
    std::uint32_t AddRef() override = 0;
    std::uint32_t Release() override = 0;
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override = 0;

    orx::result_t OnPollEvent(std::int32_t flags) override
    {
        // The hook is copied and then run after Notify has returned, so it is free to use the
        // probe's own methods. The copy also keeps the running function alive if the hook replaces
        // on_event.
        std::function<void(ProbeHandler&)> hook;
        progress.Notify([&] {
            // The flags are recorded before the hook runs, so an event counts even when its hook
            // unregisters the handler.
            events.push_back(flags);
            hook = on_event;
        });
        if (hook)
            hook(*this);
        return orx::sOk;
    }
    // The reactor reaches its handlers weakly, so without this method a probe would not be called
    // at all.
    orx::result_t GetWeakReference(orx::WeakReference** out) override
    {
        return HandOutWeakReference(out);
    }

    std::vector<std::int32_t> Events() const
    {
        return progress.Inspect([&] { return events; });
    }
    bool WaitForEvents(std::size_t count) const
    {
        return progress.WaitUntil([&] { return events.size() >= count; });
    }

    // The reactor is given the address of this member, so the entry lives exactly as long as the
    // probe and has to be unregistered first.
    orx::PollHandler entry{static_cast<orx::IPollHandler*>(this)};
    // Assigned without a lock, so set it before another thread can dispatch to this probe.
    std::function<void(ProbeHandler&)> on_event;

protected:
    ProbeHandler(int descriptor, std::uint32_t interest)
    {
        entry.descriptor = descriptor;
        entry.interest = interest;
    }
    // Protected and not virtual: a probe ends through Release, not through a delete of this type.
    ~ProbeHandler() = default;

private:
    // Mutable so that the const readers can go through it; it accompanies every access to the
    // event list.
    mutable orx_test::Progress progress;
    std::vector<std::int32_t> events;
};

// A failed creation is reported here and gives back an empty pointer.
objptr_t<ProbeHandler> MakeProbe(int descriptor, std::uint32_t interest = orx::kReadInterest)
{
    orx::WeaklyReferenced<ProbeHandler>* made = nullptr;
    EXPECT_EQ(orx::MakeWeaklyReferenced<ProbeHandler>(nullptr, &made, descriptor, interest),
              orx::sOk);
    // The raw pointer is stored through Ref(), so the probe takes over the reference it was
    // created with and adds none. One more would keep the object alive and fail the count in
    // TearDown.
    objptr_t<ProbeHandler> probe;
    *probe.Ref() = made;
    return probe;
}

// Owns both ends of a pipe. Closing the write end early gives the read end a hang-up.
struct Pipe {
    Pipe()
    {
        // Non-blocking ends make a read from an empty pipe or a write to a full one return at once
        // instead of hanging the test.
        EXPECT_EQ(pipe2(ends, O_CLOEXEC | O_NONBLOCK), 0);
    }
    ~Pipe()
    {
        CloseWriter();
        if (ends[0] >= 0)
            close(ends[0]);
    }
    void CloseWriter()
    {
        if (ends[1] >= 0)
            close(ends[1]);
        // The reset lets the destructor call this again; without it the same number would be
        // closed twice, and by then it could belong to another descriptor.
        ends[1] = -1;
    }
    void Put(char byte = 'x') const { EXPECT_EQ(write(ends[1], &byte, 1), 1); }
    int reader() const { return ends[0]; }

    // With -1 as the start value, a failed pipe2 leaves nothing to close.
    int ends[2] = {-1, -1};
};

// A probe over each pipe, registered; each pipe with a byte to read when asked.
template <std::size_t N>
std::vector<objptr_t<ProbeHandler>> RegisterProbes(SocketReactor& reactor, Pipe (&pipes)[N],
                                                   bool with_input)
{
    // The vector may grow while entries are registered, because each entry lies in its probe on
    // the heap and not in the vector. The probes do not read their bytes, so a pipe with input
    // stays readable on every pass.
    std::vector<objptr_t<ProbeHandler>> probes;
    for (Pipe& pipe : pipes) {
        if (with_input)
            pipe.Put();
        probes.push_back(MakeProbe(pipe.reader()));
        EXPECT_EQ(reactor.Register(&probes.back()->entry), orx::sOk);
    }
    return probes;
}

class SocketReactorTest : public ::testing::Test {
protected:
    // Runs after the locals of the test body are gone, so a reference leaked by any test in this
    // fixture shows up here as a count above zero.
    void TearDown() override { EXPECT_EQ(orx::ModuleObjectCount.load(), 0); }
};

TEST_F(SocketReactorTest, APassWithoutHandlersCallsNothing)
{
    SocketReactor reactor;
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
}

TEST_F(SocketReactorTest, NegativeTimeOutsWaitWithoutLimitAndASignalEndsTheWait)
{
    SocketReactor reactor;
    orx_test::SocketCallLog log;
    // The interrupted wait calls no handler and still returns sOk, unlike a pass that runs out of
    // time, which returns sFalse.
    orx_test::FailPoll(EINTR);
    EXPECT_EQ(reactor.PollOnce(-5), orx::sOk);
    const std::vector<orx_test::SocketCall> calls = log.calls();
    ASSERT_EQ(calls.size(), 1u);
    // Poll itself takes any negative time-out as endless; the reactor passes on -1 and not the -5
    // it was given.
    EXPECT_EQ(calls[0].timeout, -1);
}

TEST_F(SocketReactorTest, PollFailuresAreMapped)
{
    SocketReactor reactor;
    for (auto [error, expected] : {std::pair{ENOMEM, orx::eOutOfMemory},
                                   std::pair{EINVAL, orx::eInvalidArg},
                                   std::pair{EHOSTUNREACH, orx::ePlatformError}}) {
        // The failure is armed again before each pass, so every round sees its own error code.
        orx_test::FailPoll(error);
        EXPECT_EQ(reactor.PollOnce(0), expected) << error;
    }
}

TEST_F(SocketReactorTest, FlagsFollowTheReturnedEventsAndTheInterest)
{
    SocketReactor reactor;
    // No interest: a hang-up is reported all the same.
    Pipe silent;
    // Poll reports a hang-up even when no events were asked for, which is why an interest of 0
    // still leads to a call.
    silent.CloseWriter();
    objptr_t<ProbeHandler> no_interest = MakeProbe(silent.reader(), 0);
    // Read interest, and only a hang-up.
    Pipe hung_up;
    hung_up.CloseWriter();
    objptr_t<ProbeHandler> reader_hung_up = MakeProbe(hung_up.reader());
    // Read interest, input and a hang-up.
    Pipe last_words;
    // The byte goes in before the write end is closed, so poll reports input and hang-up together,
    // and the handler gets both flags in one call.
    last_words.Put();
    last_words.CloseWriter();
    objptr_t<ProbeHandler> reader_with_input = MakeProbe(last_words.reader());
    // Write interest on a socket with room.
    int pair[2];
    // Nothing has been sent on the new socket, so its buffer has room and it is writable at once.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    objptr_t<ProbeHandler> writer = MakeProbe(pair[0], orx::kWriteInterest);

    for (ProbeHandler* probe :
         {no_interest.get(), reader_hung_up.get(), reader_with_input.get(), writer.get()})
        ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    // Comparing whole vectors also checks the number of calls: one for each probe, with exactly
    // these flags.
    EXPECT_EQ(no_interest->Events(), std::vector<std::int32_t>{orx::kPollError});
    EXPECT_EQ(reader_hung_up->Events(), std::vector<std::int32_t>{orx::kPollError});
    EXPECT_EQ(reader_with_input->Events(),
              std::vector<std::int32_t>{orx::kPollError | orx::kPollReadable});
    EXPECT_EQ(writer->Events(), std::vector<std::int32_t>{orx::kPollWritable});

    for (ProbeHandler* probe :
         {no_interest.get(), reader_hung_up.get(), reader_with_input.get(), writer.get()})
        EXPECT_EQ(reactor.Unregister(&probe->entry), orx::sOk);
    // The sockets are closed only after their entries have left the reactor, so it does not go on
    // polling numbers that may be reused.
    close(pair[0]);
    close(pair[1]);
}

TEST_F(SocketReactorTest, QuietDescriptorsLeaveThePassWithNothingCalled)
{
    SocketReactor reactor;
    Pipe quiet;
    objptr_t<ProbeHandler> probe = MakeProbe(quiet.reader());
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
    EXPECT_TRUE(probe->Events().empty());
    reactor.Unregister(&probe->entry);
}

TEST_F(SocketReactorTest, RegisteringFromAnotherThreadWakesABlockedPoll)
{
    SocketReactor reactor;
    // Without a waker, a registration from another thread could not end the endless wait below.
    ASSERT_EQ(reactor.CreateWaker(32, nullptr), orx::sOk);
    Pipe ready;
    ready.Put();
    objptr_t<ProbeHandler> probe = MakeProbe(ready.reader());

    orx_test::Gate polling;
    // Starts as an error, so the final check passes only if the poll thread has stored its result.
    std::atomic<orx::result_t> first{orx::eUnexpected};
    std::thread poller([&] {
        // The gate opens before the poll starts, so the registration may come first. The wake byte
        // then waits in the pipe and still ends the wait.
        polling.Open();
        first = reactor.PollOnce(-1);
    });
    ASSERT_TRUE(polling.Wait());
    // Whether the registration comes before or during the wait, the waker ends it.
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    // Joining first means that the result and the events are read after the pass has ended.
    poller.join();
    EXPECT_EQ(first.load(), orx::sOk);
    // The next pass polls the new descriptor.
    if (probe->Events().empty()) {
        // Needed only if the first pass had begun without the new entry and just took the wake-up.
        // In both orders the probe ends with a single event.
        EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    }
    EXPECT_EQ(probe->Events(), std::vector<std::int32_t>{orx::kPollReadable});
    reactor.Unregister(&probe->entry);
}

TEST_F(SocketReactorTest, AHandlerThatUnregistersItselfIsNotCalledAgainWhileTheOthersAre)
{
    SocketReactor reactor;
    Pipe pipes[3];
    std::vector<objptr_t<ProbeHandler>> probes = RegisterProbes(reactor, pipes, true);
    // The hook changes the list in the middle of a pass, and the third probe still has to be
    // reached.
    probes[1]->on_event = [&](ProbeHandler& self) { reactor.Unregister(&self.entry); };
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    // The bytes stay unread, so each probe is ready in both passes: the outer two are called
    // twice, the middle one only before it left.
    EXPECT_EQ(probes[0]->Events().size(), 2u);
    EXPECT_EQ(probes[1]->Events().size(), 1u);
    EXPECT_EQ(probes[2]->Events().size(), 2u);
    reactor.Unregister(&probes[0]->entry);
    reactor.Unregister(&probes[2]->entry);
}

TEST_F(SocketReactorTest, AHandlerDestroyedAfterTheRebuildIsSkipped)
{
    SocketReactor reactor;
    Pipe gone_pipe;
    Pipe kept_pipe;
    objptr_t<ProbeHandler> gone = MakeProbe(gone_pipe.reader());
    objptr_t<ProbeHandler> kept = MakeProbe(kept_pipe.reader());
    ASSERT_EQ(reactor.Register(&gone->entry), orx::sOk);
    ASSERT_EQ(reactor.Register(&kept->entry), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);

    // Its entry stays in the snapshot until the next rebuild, reached weakly only; the
    // reactor's own reference keeps the block.
    orx::WeakReference* block = gone->weak_reference();
    // This extra reference keeps the block usable for the Lock below, after the handler itself is
    // gone.
    block->AddRef();
    reactor.Unregister(&gone->entry);
    gone.reset();
    // Starts as a non-null value, so the null found afterwards proves that Lock wrote it.
    void* nothing = &block;
    EXPECT_EQ(block->Lock(orx::IPollHandler::interface_id, &nothing), orx::sFalse);
    EXPECT_EQ(nothing, nullptr);
    block->Release();

    // Both pipes become readable, so a reactor that still followed the old entry would call a
    // destroyed handler here.
    gone_pipe.Put();
    kept_pipe.Put();
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    EXPECT_EQ(kept->Events().size(), 1u);
    reactor.Unregister(&kept->entry);
}

TEST_F(SocketReactorTest, NotifyAllReachesEveryRegisteredHandlerOnce)
{
    SocketReactor reactor;
    // The pipes get no input, so an error event can only come from the broadcast.
    Pipe pipes[3];
    std::vector<objptr_t<ProbeHandler>> probes = RegisterProbes(reactor, pipes, false);
    // The first one is in no snapshot yet when the broadcast comes: it is told too.
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
    Pipe late_pipe;
    probes.push_back(MakeProbe(late_pipe.reader()));
    ASSERT_EQ(reactor.Register(&probes.back()->entry), orx::sOk);
    // Each handler closes itself on the error, changing the list under the broadcast.
    for (auto& probe : probes)
        probe->on_event = [&](ProbeHandler& self) { reactor.Unregister(&self.entry); };
    // Four probes are told once each. Their hooks have unregistered them by the end, so no
    // clean-up follows.
    reactor.NotifyAll();
    for (auto& probe : probes)
        EXPECT_EQ(probe->Events(), std::vector<std::int32_t>{orx::kPollError});
}

TEST_F(SocketReactorTest, AHandlerWithoutWeakReferenceIsNeverCalled)
{
    // A handler whose interface list lacks the weak source.
    class Deaf final : public orx::IPollHandler {
    public:
        // The object lives on the stack, so the count is fixed and Release destroys nothing.
        std::uint32_t AddRef() override { return 1; }
        std::uint32_t Release() override { return 1; }
        // Every interface is refused, so the reactor has no way to get a weak reference.
        orx::result_t QueryInterface(orx::iid_t, void** out) override
        {
            *out = nullptr;
            return orx::eNoInterface;
        }
        orx::result_t OnPollEvent(std::int32_t) override
        {
            ++calls;
            return orx::sOk;
        }
        int calls = 0;
    } deaf;
    SocketReactor reactor;
    Pipe pipe;
    pipe.Put();
    orx::PollHandler entry(&deaf);
    entry.descriptor = pipe.reader();
    entry.interest = orx::kReadInterest;
    // Registration still succeeds; the handler is passed over only when it would be called. The
    // pipe holds a byte, so the missing call is not for lack of input.
    ASSERT_EQ(reactor.Register(&entry), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
    reactor.NotifyAll();
    EXPECT_EQ(deaf.calls, 0);
    reactor.Unregister(&entry);
}

TEST_F(SocketReactorTest, ARegistrationThatCannotReserveLeavesTheListAsItWas)
{
    SocketReactor reactor;
    Pipe pipe;
    pipe.Put();
    objptr_t<ProbeHandler> probe = MakeProbe(pipe.reader());
    // Armed after the probe exists, so that the failure hits the allocation in Register and not
    // the one in MakeProbe.
    orx_test::FailNextMalloc();
    EXPECT_EQ(reactor.Register(&probe->entry), orx::eOutOfMemory);
    // The pipe is readable, so sFalse shows that the failed registration left no entry behind.
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
    EXPECT_TRUE(probe->Events().empty());
    // Nothing was linked: unregistering is harmless.
    EXPECT_EQ(reactor.Unregister(&probe->entry), orx::sOk);
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    reactor.Unregister(&probe->entry);
}

TEST_F(SocketReactorTest, WakeWritesOneByteAndSeveralWakesAreDrainedByOneRead)
{
    SocketReactor reactor;
    ASSERT_EQ(reactor.CreateWaker(32, nullptr), orx::sOk);
    // The taken waker is still polled by the reactor: the pass below drains its pipe. The test
    // therefore detaches it at the end.
    objptr_t<orx::ReactorWaker> waker = reactor.TakeWaker();
    ASSERT_TRUE(waker);
    ASSERT_EQ(waker->Wake(), orx::sOk);
    char byte = 0;
    ASSERT_EQ(read(waker->read_descriptor(), &byte, 1), 1);
    EXPECT_EQ(byte, 0x75);

    // Of these 200 bytes the pass takes 128, which leaves 72. A Wake that wrote more than one byte
    // would leave more.
    for (int i = 0; i < 200; ++i)
        ASSERT_EQ(waker->Wake(), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    // One read of at most 128 bytes.
    char rest[256];
    EXPECT_EQ(read(waker->read_descriptor(), rest, sizeof(rest)), 200 - 128);
    waker->Detach();
}

TEST_F(SocketReactorTest, AFullWakePipeStillWakesThePoll)
{
    SocketReactor reactor;
    ASSERT_EQ(reactor.CreateWaker(32, nullptr), orx::sOk);
    orx::result_t woken = orx::sOk;
    // The bound of 4194304 wakes is far above the usual 65536 bytes of a Linux pipe, and it ends
    // the loop even if Wake never fails.
    for (int i = 0; i < 1 << 22 && woken == orx::sOk; ++i)
        woken = reactor.Wake();
    EXPECT_EQ(woken, orx::eInsufficientResources);
    // The refused wake loses nothing, because the bytes already in the pipe keep it readable. If
    // they did not, this endless wait would hang.
    EXPECT_EQ(reactor.PollOnce(-1), orx::sOk);
}

TEST_F(SocketReactorTest, AnErrorOnTheWakePipeDetachesTheWaker)
{
    SocketReactor reactor;
    ASSERT_EQ(reactor.CreateWaker(32, nullptr), orx::sOk);
    objptr_t<orx::ReactorWaker> waker = reactor.TakeWaker();
    // The event is handed over directly, without a poll. This flag alone, without kPollReadable,
    // makes the waker detach itself.
    waker->OnPollEvent(orx::kPollWritable);
    // Detached: its read end is no longer polled.
    ASSERT_EQ(waker->Wake(), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
    // Detaching a second time succeeds, so an owner need not know whether the waker has already
    // detached itself.
    EXPECT_EQ(waker->Detach(), orx::sOk);
}

TEST_F(SocketReactorTest, AReplacedWakerIsDetachedBeforeItGoes)
{
    SocketReactor reactor;
    ASSERT_EQ(reactor.CreateWaker(32, nullptr), orx::sOk);
    ASSERT_EQ(reactor.CreateWaker(32, nullptr), orx::sOk);
    // The first waker has gone; a pass over a list that still held it would read freed memory.
    ASSERT_EQ(reactor.Wake(), orx::sOk);
    // The first pass takes the byte of the new waker; the next finds nothing left.
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
}

TEST_F(SocketReactorTest, AttachWithoutReactorIsRefused)
{
    // The waker is held by a raw pointer, so its one reference has to be released by hand at the
    // end.
    orx::WeaklyReferenced<orx::ReactorWaker>* made = nullptr;
    ASSERT_EQ(orx::MakeWeaklyReferenced<orx::ReactorWaker>(nullptr, &made), orx::sOk);
    EXPECT_EQ(made->Attach(nullptr), orx::eInvalidArg);
    // A waker that was never attached refuses to wake, while one that was attached and then
    // detached still accepts it.
    EXPECT_EQ(made->Wake(), orx::eInvalidState);
    made->Release();
}

TEST_F(SocketReactorTest, ADeadlinePassedTellsTheHandlerAboutAnErrorOnce)
{
    SocketReactor reactor;
    Pipe quiet;
    objptr_t<ProbeHandler> probe = MakeProbe(quiet.reader());
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    // The deadline is an absolute time on the clock of Now(), not a duration.
    EXPECT_EQ(reactor.SetDeadline(&probe->entry, SocketReactor::Now() + 20 * 1000000ull),
              orx::sOk);
    // The wait without limit ends at the deadline.
    EXPECT_EQ(reactor.PollOnce(-1), orx::sOk);
    EXPECT_EQ(probe->Events(), std::vector<std::int32_t>{orx::kPollError});
    // The deadline is used up by its event, so the next pass has nothing to tell.
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);

    // A deadline cleared in time tells nothing.
    ASSERT_EQ(reactor.SetDeadline(&probe->entry, SocketReactor::Now() + 1), orx::sOk);
    // Zero clears the deadline; the pass after it stays quiet although the time set before is at
    // most a moment away.
    ASSERT_EQ(reactor.SetDeadline(&probe->entry, 0), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
    reactor.Unregister(&probe->entry);
    // An entry that is no longer registered cannot get a deadline.
    EXPECT_EQ(reactor.SetDeadline(&probe->entry, 1), orx::eInvalidState);
}

// A handler that waits for its deadline tells the deadline's error event from any other: the
// deadline is pending until its event, also after its time has come and through a broadcast.
TEST_F(SocketReactorTest, ADeadlineIsPendingUntilItsEventAndABroadcastLeavesItPending)
{
    SocketReactor reactor;
    Pipe quiet;
    objptr_t<ProbeHandler> probe = MakeProbe(quiet.reader());
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    EXPECT_FALSE(reactor.DeadlinePending(&probe->entry));
    ASSERT_EQ(reactor.SetDeadline(&probe->entry, SocketReactor::Now() + 1), orx::sOk);
    // Makes sure that the deadline has passed before the broadcast, so that pending cannot simply
    // mean not yet due.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::vector<bool> pending_at_events;
    probe->on_event = [&](ProbeHandler& self) {
        // Asks from inside the event, the moment at which a handler has to tell the two kinds of
        // error apart.
        pending_at_events.push_back(reactor.DeadlinePending(&self.entry));
    };
    reactor.NotifyAll();
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    // The broadcast comes first and finds the deadline pending; the pass then clears it before
    // making its call, so the second answer is false.
    EXPECT_EQ(pending_at_events, (std::vector<bool>{true, false}));
    EXPECT_FALSE(reactor.DeadlinePending(&probe->entry));
    reactor.Unregister(&probe->entry);
}

// A deadline moved later, as an output queue that made progress moves it, holds until its
// new time.
TEST_F(SocketReactorTest, ADeadlineMovedLaterHoldsUntilItsNewTime)
{
    SocketReactor reactor;
    Pipe quiet;
    objptr_t<ProbeHandler> probe = MakeProbe(quiet.reader());
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    ASSERT_EQ(reactor.SetDeadline(&probe->entry, SocketReactor::Now() + 5 * 1000000ull), orx::sOk);
    // Replaces the first deadline, which would otherwise come due within the wait of 30 below.
    ASSERT_EQ(reactor.SetDeadline(&probe->entry, SocketReactor::Now() + 60000 * 1000000ull),
              orx::sOk);
    EXPECT_EQ(reactor.PollOnce(30), orx::sFalse);
    EXPECT_TRUE(probe->Events().empty());
    reactor.Unregister(&probe->entry);
}

// A handler knows that it runs as the reactor's dispatch, and only that reactor's.
TEST_F(SocketReactorTest, OnlyTheThreadThatRunsAHandlerDispatchesForItsReactor)
{
    SocketReactor reactor;
    SocketReactor other;
    Pipe ready;
    ready.Put();
    objptr_t<ProbeHandler> probe = MakeProbe(ready.reader());
    bool inside = false;
    // The two flags start with the opposite of what is expected, so a hook that never ran fails
    // both checks.
    bool other_inside = true;
    probe->on_event = [&](ProbeHandler&) {
        inside = reactor.DispatchesHere();
        other_inside = other.DispatchesHere();
    };
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    EXPECT_FALSE(reactor.DispatchesHere());
    EXPECT_EQ(reactor.PollOnce(0), orx::sOk);
    EXPECT_TRUE(inside);
    EXPECT_FALSE(other_inside);
    EXPECT_FALSE(reactor.DispatchesHere()) << "after the call";
    reactor.Unregister(&probe->entry);
}

TEST_F(SocketReactorTest, AMarkedHandlerIsReadableOnTheNextPass)
{
    SocketReactor reactor;
    Pipe quiet;
    objptr_t<ProbeHandler> probe = MakeProbe(quiet.reader());
    ASSERT_EQ(reactor.Register(&probe->entry), orx::sOk);
    // The pipe stays empty, so only the mark can end the endless wait below and cause the readable
    // event.
    ASSERT_EQ(reactor.MarkReadable(&probe->entry), orx::sOk);
    EXPECT_EQ(reactor.PollOnce(-1), orx::sOk);
    EXPECT_EQ(probe->Events(), std::vector<std::int32_t>{orx::kPollReadable});
    // A mark serves one pass only.
    EXPECT_EQ(reactor.PollOnce(0), orx::sFalse);
    reactor.Unregister(&probe->entry);
    EXPECT_EQ(reactor.MarkReadable(&probe->entry), orx::eInvalidState);
}

// Threads register, change interest, close and destroy handlers while another thread polls;
// every handler is still alive or skipped when it is called.
TEST_F(SocketReactorTest, HandlersComeAndGoWhileThePollThreadRuns)
{
    SocketReactor reactor;
    // The poll thread waits without limit, so changes made by the other threads need the waker to
    // reach it.
    ASSERT_EQ(reactor.CreateWaker(32, nullptr), orx::sOk);
    std::atomic<bool> done{false};
    std::thread poller([&] {
        while (!done.load())
            reactor.PollOnce(-1);
    });
    std::vector<std::thread> churners;
    for (int t = 0; t < 3; ++t) {
        churners.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                Pipe pipe;
                pipe.Put();
                // Starts without interest, so that switching it on after the registration is one
                // more change made against the running poll.
                objptr_t<ProbeHandler> probe = MakeProbe(pipe.reader(), 0);
                probe->on_event = [&](ProbeHandler& self) {
                    // The byte is never read, so the pipe would be ready on every pass; the hook
                    // switches the interest off from the poll thread while the other thread may be
                    // switching it on.
                    reactor.SetReadInterest(&self.entry, false);
                };
                reactor.Register(&probe->entry);
                reactor.SetReadInterest(&probe->entry, true);
                // Odd rounds add a mark, so the entry may be unregistered while its mark is still
                // waiting.
                if (i % 2)
                    reactor.MarkReadable(&probe->entry);
                // The entry leaves the list before the probe is released, and the pipe closes
                // last, at the end of the round. The poll thread may still be working through a
                // snapshot with this handler in it.
                reactor.Unregister(&probe->entry);
                probe.reset();
            }
        });
    }
    for (std::thread& churner : churners)
        churner.join();
    // The flag has to be set before the wake. In the other order the poll thread could use up the
    // wake, see false and go back to an endless wait.
    done.store(true);
    reactor.Wake();
    poller.join();
}

}  // namespace
