#include "orx/tracer.h"

#include <cstring>
#include <limits>
#include <pthread.h>
#include <unistd.h>

#include "orx/datetime.h"
#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {

namespace {

// The level word in front of every text area.
constexpr std::uint32_t kLevelWordSize = sizeof(std::uint32_t);
constexpr std::uint32_t kLargestText = std::numeric_limits<std::uint32_t>::max() - kLevelWordSize;

char* BlockOf(char* record) { return record - kLevelWordSize; }

// The calling thread's handle; a 32-bit handle is widened with sign extension.
std::int64_t CurrentThreadId()
{
    return static_cast<std::int64_t>(static_cast<std::intptr_t>(pthread_self()));
}

}  // namespace

Tracer::Tracer(IServiceLocator* locator)
    : ObjectRootEx(locator), message_allocator_(GetAllocator())
{
}

Tracer::~Tracer()
{
    if (ITraceSink* sink = sink_.exchange(nullptr))
        sink->Release();
}

result_t Tracer::Initialize() { return lock_.Create(); }

result_t Tracer::AllocMessage(std::uint32_t level, char** record, std::uint32_t size)
{
    if (!record)
        return eInvalidArg;
    if (*record) {
        // Growth keeps the level word and ignores level and sink.
        char* block = BlockOf(*record);
        void* grown = size <= kLargestText
                          ? message_allocator_->Realloc(block, size + kLevelWordSize)
                          : nullptr;
        if (!grown) {
            message_allocator_->Free(block);
            *record = nullptr;
            return eOutOfMemory;
        }
        *record = static_cast<char*>(grown) + kLevelWordSize;
        return sOk;
    }
    // The one test of a disabled trace site; no lock, nothing allocated.
    if (level > level_.load(std::memory_order_relaxed) ||
        !sink_.load(std::memory_order_relaxed))
        return eNotMatched;
    if (size > kLargestText)
        return eOutOfMemory;
    void* block = message_allocator_->Alloc(size + kLevelWordSize);
    if (!block)
        return eOutOfMemory;
    std::memcpy(block, &level, kLevelWordSize);
    *record = static_cast<char*>(block) + kLevelWordSize;
    return sOk;
}

result_t Tracer::WriteMessage(char* record, std::int32_t length)
{
    if (!record)
        return eInvalidArg;
    return CallGuarded([&] {
        // The record is freed on every way out, an exception included.
        struct FreeOnExit {
            Tracer* tracer;
            char* record;
            ~FreeOnExit() { tracer->FreeRecord(record); }
        } free_on_exit{this, record};

        const objptr_t<ITraceSink> sink = CurrentSink();
        if (!sink)
            return sFalse;
        if (length < -1)
            return eInvalidArg;
        const std::size_t text_length =
            length == -1 ? std::strlen(record) : static_cast<std::size_t>(length);

        TraceRecord trace{};
        trace.message_begin = record;
        trace.message_end = record + text_length;
        trace.body_begin = record;
        trace.body_end = record + text_length;
        trace.thread_id = CurrentThreadId();
        trace.context_number = 0;
        trace.time = DateTime::Current().ToUtcTimeStamp();
        std::memcpy(&trace.level, BlockOf(record), kLevelWordSize);
        trace.process_id = getpid();
        // Outside the lock: the sink may be replaced meanwhile, and this record still
        // finishes on the sink it started with.
        return sink->Write(&trace);
    });
}

result_t Tracer::SetSink(ITraceSink* sink)
{
    return CallGuarded([&] {
        if (sink)
            sink->AddRef();
        ITraceSink* old = nullptr;
        {
            WriteLockGuard guard(lock_.get());
            old = sink_.exchange(sink);
        }
        // Released outside the lock: a sink that traces while it is destroyed finds the
        // tracer free.
        if (old)
            old->Release();
        return sOk;
    });
}

result_t Tracer::GetSink(ITraceSink** out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard guard(lock_.get());
        ITraceSink* sink = sink_.load();
        if (sink)
            sink->AddRef();
        *out = sink;
        return sOk;
    });
}

result_t Tracer::SetLevel(std::uint32_t level)
{
    return CallGuarded([&] {
        WriteLockGuard guard(lock_.get());
        level_.store(level);
        return sOk;
    });
}

result_t Tracer::GetLevel(std::uint32_t* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard guard(lock_.get());
        *out = level_.load();
        return sOk;
    });
}

objptr_t<ITraceSink> Tracer::CurrentSink()
{
    ReadLockGuard guard(lock_.get());
    return objptr_t<ITraceSink>(sink_.load());
}

void Tracer::FreeRecord(char* record) { message_allocator_->Free(BlockOf(record)); }

}  // namespace orx
