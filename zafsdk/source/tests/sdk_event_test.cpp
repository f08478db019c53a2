// Events: the severity of each code, raising an event with and without a host callback, what
// the callback sees through the event calls, and the registration call.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine_fixture.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/gate.h"
#include "zafsdk/source/event_callback.h"
#include "zafsdk/source/sdk_event.h"

namespace {

using zafsdk::EventCallback;
using zafsdk::SdkEvent;

// Codes 4, 10 and -1 belong to no named event here, yet they get SEVERITY_INVALID as an answer;
// the constructor and Severity() must accept any number without throwing.
TEST(SdkEventTest, SeverityFollowsTheCode)
{
    const struct {
        std::int32_t code;
        std::int32_t severity;
    } cases[] = {{INVALID, SEVERITY_INVALID},
                 {DATABASES_UPDATED, SEVERITY_INFO},
                 {NOTHING_TO_UPDATE, SEVERITY_INFO},
                 {DATABASES_UPDATE_FAILED, SEVERITY_ERROR},
                 {PROXY_CONNECTION_FAILED, SEVERITY_ERROR},
                 {PROXY_AUTHORIZATION_FAILED, SEVERITY_ERROR},
                 {4, SEVERITY_INVALID},
                 {10, SEVERITY_INVALID},
                 {-1, SEVERITY_INVALID}};
    // The rows share one assertion, so the streamed code is what tells a failing row apart.
    for (const auto& c : cases)
        EXPECT_EQ(SdkEvent(c.code, "m").Severity(), c.severity) << c.code;
}

// Keeps the order in which the lines were traced. Comparing the result with a whole vector
// therefore checks order and count at that level, but says nothing about lines at other levels.
std::vector<std::string> Texts(const orx_test::CapturingTracer& tracer, std::uint32_t level)
{
    std::vector<std::string> texts;
    for (const orx_test::TracedLine& line : tracer.lines())
        if (line.level == level)
            texts.push_back(line.text);
    return texts;
}

TEST(SdkEventTest, WithoutACallbackTheEventIsOnlyTraced)
{
    orx_test::CapturingTracer tracer;
    SdkEvent event(PROXY_CONNECTION_FAILED, "Proxy connection failed");
    // A default EventCallback has no function set. Invoke must notice that before calling, and it
    // still traces its opening and closing lines.
    EventCallback().Invoke(&tracer, 1, event);
    EXPECT_EQ(Texts(tracer, orx::kTraceDebug),
              (std::vector<std::string>{
                  "Calling user event callback, event: [ERROR][PROXY_CONNECTION_FAILED] Proxy "
                  "connection failed",
                  "Skipping call - user callback not registered", "Calling event callback: done"}));
    // Three debug lines were matched above, so a total of three proves that nothing was traced at
    // another level, such as a warning about the absent callback.
    EXPECT_EQ(tracer.lines().size(), 3u);
    // No tracer at all is fine too.
    EventCallback().Invoke(nullptr, 1, event);
}

// What a callback saw of its event through the event calls.
struct Seen {
    // The zeros differ from what the tests expect, engine 7 and a handle other than 0, so a
    // callback that never ran cannot pass for one that did.
    _zaf_engine_t engine = 0;
    _zaf_event_t event = 0;
    std::int32_t code = -1;
    std::int32_t severity = -1;
    std::string message;
    bool message_null = true;
};

// Asks its questions inside the callback because the handle stops answering once Invoke returns.
// The user_data pointer must lead to a Seen that outlives the call.
void Record(_zaf_engine_t engine, _zaf_event_t event, void* user_data)
{
    Seen& seen = *static_cast<Seen*>(user_data);
    seen.engine = engine;
    seen.event = event;
    seen.code = ZAF_GetEventCode(event);
    seen.severity = ZAF_GetEventSeverity(event);
    const char* message = ZAF_GetEventMessage(event);
    seen.message_null = message == nullptr;
    // A std::string must not be built from a null pointer, so null becomes "" and message_null
    // keeps the two apart. The text is copied because the pointer belongs to an event whose handle
    // is about to end.
    seen.message = message ? message : "";
}

TEST(SdkEventTest, CallbackSeesTheEventWhichIsGoneAfterIt)
{
    Seen seen;
    const EventCallback callback{&Record, &seen};
    SdkEvent event(PROXY_AUTHORIZATION_FAILED, "Proxy authorization failed");
    orx_test::CapturingTracer tracer;
    // No engine is created in this test: 7 is just a number that must reach the callback
    // unchanged, and the event calls need only the event handle.
    callback.Invoke(&tracer, 7, event);
    EXPECT_EQ(seen.engine, 7u);
    EXPECT_NE(seen.event, 0u);
    EXPECT_EQ(seen.code, PROXY_AUTHORIZATION_FAILED);
    EXPECT_EQ(seen.severity, SEVERITY_ERROR);
    EXPECT_EQ(seen.message, "Proxy authorization failed");
    EXPECT_EQ(Texts(tracer, orx::kTraceDebug),
              (std::vector<std::string>{
                  "Calling user event callback, event: [ERROR][PROXY_AUTHORIZATION_FAILED] Proxy "
                  "authorization failed",
                  "Calling event callback: done"}));

    // The SdkEvent object is still in scope here, so it is the end of Invoke, not the object's
    // destruction, that retires the handle. A host that kept the number gets the invalid answers
    // and a null message.
    EXPECT_EQ(ZAF_GetEventCode(seen.event), INVALID);
    EXPECT_EQ(ZAF_GetEventSeverity(seen.event), SEVERITY_INVALID);
    EXPECT_EQ(ZAF_GetEventMessage(seen.event), nullptr);
}

TEST(SdkEventTest, UnknownCodeHasNoSeverityAndNoName)
{
    Seen seen;
    SdkEvent event(10, "ten");
    orx_test::CapturingTracer tracer;
    EventCallback{&Record, &seen}.Invoke(&tracer, 1, event);
    // The code reaches the host unchanged even though it has no severity, so a host can still tell
    // 10 from INVALID.
    EXPECT_EQ(seen.code, 10);
    EXPECT_EQ(seen.severity, SEVERITY_INVALID);
    // The doubled brackets are intended: the name's placeholder is itself "[UNKNOWN]", and the
    // trace format puts brackets around each name.
    EXPECT_EQ(Texts(tracer, orx::kTraceDebug).front(),
              "Calling user event callback, event: [INVALID][[UNKNOWN]] ten");
}

void Throw(_zaf_engine_t, _zaf_event_t, void*)
{
    throw std::runtime_error("host failure");
}

TEST(SdkEventTest, WhatTheCallbackThrowsIsTracedAndDropped)
{
    orx_test::CapturingTracer tracer;
    SdkEvent event(DATABASES_UPDATE_FAILED, "There was an error while updating database");
    // Null user data is fine because Throw reads none of its arguments.
    const EventCallback throwing{&Throw, nullptr};
    EXPECT_NO_THROW(throwing.Invoke(&tracer, 1, event));
    // The part after the colon is the exception's what() text, which is all the host gets to see
    // of its own failure.
    EXPECT_EQ(Texts(tracer, orx::kTraceError),
              std::vector<std::string>{"Exception from event callback: host failure"});
    // The closing line comes after the error line's cause has been handled, so a trace shows a
    // finished call whether or not the callback threw.
    EXPECT_EQ(Texts(tracer, orx::kTraceDebug).back(), "Calling event callback: done");
}

// Two raisers whose callbacks both wait until the other is inside its own.
struct Meeting {
    orx_test::Progress progress;
    // Touched only in the functions handed to progress, since both callback threads use it.
    int inside = 0;
};

// Each raiser passes a pair: the shared meeting and its own slot for the handle. The slot is
// filled before the meeting is notified.
void Meet(_zaf_engine_t, _zaf_event_t event, void* user_data)
{
    auto& meeting = *static_cast<std::pair<Meeting*, _zaf_event_t*>*>(user_data);
    *meeting.second = event;
    meeting.first->progress.Notify([&] { ++meeting.first->inside; });
    // Neither callback returns before both have arrived, so both handles are live at once. Without
    // this, one event could end before the other began, and different handles would prove nothing.
    EXPECT_TRUE(meeting.first->progress.WaitUntil([&] { return meeting.first->inside == 2; }));
    EXPECT_EQ(ZAF_GetEventCode(event), DATABASES_UPDATED);
}

TEST(SdkEventTest, EventsAtTheSameTimeGetDifferentHandles)
{
    Meeting meeting;
    _zaf_event_t handles[2] = {};
    std::pair<Meeting*, _zaf_event_t*> data[2] = {{&meeting, &handles[0]}, {&meeting, &handles[1]}};
    // Each thread runs this with its own index, so the two never write to the same slot. The
    // captured locals stay alive because both threads are joined below.
    const auto raise = [&](int i) {
        SdkEvent event(DATABASES_UPDATED, "Database is successfully updated");
        EventCallback{&Meet, &data[i]}.Invoke(nullptr, 1, event);
    };
    std::thread first(raise, 0);
    std::thread second(raise, 1);
    // The joins must come before the handles are read: they make the threads' writes visible here.
    first.join();
    second.join();
    EXPECT_NE(handles[0], 0u);
    EXPECT_NE(handles[1], 0u);
    EXPECT_NE(handles[0], handles[1]);
}

using zafsdk_test::ClearTrace;
using zafsdk_test::TraceLines;
using EventCallbackCallTest = zafsdk_test::EngineTest;

void Ignore(_zaf_engine_t, _zaf_event_t, void*) {}

TEST_F(EventCallbackCallTest, RegistersAndRemovesTheCallback)
{
    int data = 0;
    // Drops what the fixture's own set-up traced, so that the comparison below can demand exactly
    // two lines.
    ClearTrace();
    EXPECT_EQ(ZAF_SetEventCallback(handle, &Ignore, &data), ZAF_S_OK);
    EXPECT_EQ(TraceLines(),
              (std::vector<std::string>{
                  "API CALL: ZAF_SetEventCallback",
                  "API CALL: ZAF_SetEventCallback returned: [ZAF_S_OK] Operation completed "
                  "successfully"}));
    EXPECT_EQ(engine().settings().event_callback.callback, &Ignore);
    EXPECT_EQ(engine().settings().event_callback.user_data, &data);
    // A null function is a valid argument and is the way to remove a callback.
    EXPECT_EQ(ZAF_SetEventCallback(handle, nullptr, nullptr), ZAF_S_OK);
    EXPECT_EQ(engine().settings().event_callback.callback, nullptr);

    ClearTrace();
    EXPECT_EQ(ZAF_SetEventCallback(handle + 1, &Ignore, nullptr), ZAF_E_BAD_PARAMETER);
    EXPECT_EQ(ZAF_SetEventCallback(0, &Ignore, nullptr), ZAF_E_BAD_PARAMETER);
    // A call with an unknown handle leaves no trace at all, not even its "API CALL" line.
    EXPECT_TRUE(TraceLines().empty());
}

TEST_F(EventCallbackCallTest, AfterInitialisationTheEarlierCallbackStays)
{
    int data = 0;
    EXPECT_EQ(ZAF_SetEventCallback(handle, &Ignore, &data), ZAF_S_OK);
    // Installing an engine object directly is enough to make the SDK count as initialised, without
    // running ZAF_InitializeInprocMode.
    engine().SetInprocEngine(std::make_unique<zafsdk_test::RecordingInprocEngine>());
    ClearTrace();
    EXPECT_EQ(ZAF_SetEventCallback(handle, nullptr, nullptr), ZAF_E_ALREADY_INITIALIZED);
    // Both members are checked because a refused call must not change half of the pair: a kept
    // function with a replaced user_data would hand the host the wrong pointer.
    EXPECT_EQ(engine().settings().event_callback.callback, &Ignore);
    EXPECT_EQ(engine().settings().event_callback.user_data, &data);
    EXPECT_TRUE(zafsdk_test::TraceMentions("ZAF SDK is already initialized. Call this function "
                                           "before ZAF_InitializeInprocMode"));
    EXPECT_EQ(TraceLines().back(),
              "API CALL: ZAF_SetEventCallback returned: [ZAF_E_ALREADY_INITIALIZED] SDK has been "
              "already initialized");
}

}  // namespace
