/*
 * Makes a trace sink of an in-memory text block by serializing access to it. Each call checks its
 * arguments, takes the mutex and passes on to the block, which does the storing and trimming.
 * Exceptions inside the calls become result codes; only the constructor throws.
 */
#include "orx/trace_memory_buffer.h"

#include "orx/exception.h"
#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {

namespace {

// The fixed source position that a failed creation of the buffer's mutex names.
constexpr const char* kTraceMemoryBufferSource = "trace_memory_buffer";
constexpr std::int32_t kMutexLine = 24;

std::size_t RangeLength(const char* begin, const char* end)
{
    // Two null pointers count as an empty range.
    return begin == end ? 0 : static_cast<std::size_t>(end - begin);
}

}  // namespace

TraceMemoryBuffer::TraceMemoryBuffer(IServiceLocator* locator)
    : ObjectRootEx(locator), block_(this)
{
    // If this fails, the constructor throws and the destructor does not run, so a mutex that was
    // never initialized is not destroyed.
    const int error = detail::InitRecursiveMutex(&mutex_);
    if (error != 0)
        throw SystemException(kTraceMemoryBufferSource, kMutexLine, ErrnoToResult(error));
}

TraceMemoryBuffer::~TraceMemoryBuffer() { pthread_mutex_destroy(&mutex_); }

result_t TraceMemoryBuffer::Write(const TraceRecord* record)
{
    if (!IsWritableRecord(record))
        return eInvalidArg;
    return CallGuarded([&] {
        MutexGuard guard(&mutex_);
        return block_.Write(record->prefix_begin,
                            RangeLength(record->prefix_begin, record->prefix_end),
                            record->body_begin, RangeLength(record->body_begin, record->body_end));
    });
}

result_t TraceMemoryBuffer::SetCapacity(std::uint32_t capacity)
{
    return CallGuarded([&] {
        MutexGuard guard(&mutex_);
        return block_.SetCapacity(capacity);
    });
}

result_t TraceMemoryBuffer::GetCapacity(std::uint32_t* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        MutexGuard guard(&mutex_);
        *out = block_.capacity();
        return sOk;
    });
}

result_t TraceMemoryBuffer::GetBuffer(std::uintptr_t* out)
{
    if (!out)
        return eInvalidArg;
    return CallGuarded([&] {
        // The lock covers only the reading of the address. Later writes change the text behind it,
        // and a SetCapacity that enlarges the block moves it, so the address must then be fetched
        // again.
        MutexGuard guard(&mutex_);
        *out = reinterpret_cast<std::uintptr_t>(block_.text());
        return sOk;
    });
}

}  // namespace orx
