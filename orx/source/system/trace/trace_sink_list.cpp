/*
 * Passes each trace record to a list of sinks, one after another in the order they were added.
 * Write holds the read lock for the whole round, so Add and Remove wait for it, and a sink must
 * not call them from its Write.
 */
#include "orx/trace_sink_list.h"

#include "orx/exception_mapping.h"
#include "orx/lock_traits.h"

namespace orx {

TraceSinkList::TraceSinkList(IServiceLocator* locator)
    : ObjectRootEx(locator), sinks_(GetAllocator())
{
}

result_t TraceSinkList::Write(const TraceRecord* record)
{
    if (!record)
        return eInvalidArg;
    return CallGuarded([&] {
        ReadLockGuard guard(lock_.get());
        // A sink's result is ignored, so one that returns an error does not keep the record from
        // the rest. An exception does end the round.
        for (const objptr_t<ITraceSink>& sink : sinks_)
            sink->Write(record);
        return sOk;
    });
}

result_t TraceSinkList::Add(ITraceSink* sink)
{
    if (!sink)
        return eInvalidArg;
    return CallGuarded([&] {
        WriteLockGuard guard(lock_.get());
        // Duplicates are allowed: a sink added twice gets each record twice and needs two Remove
        // calls.
        sinks_.push_back(objptr_t<ITraceSink>(sink));
        return sOk;
    });
}

result_t TraceSinkList::Remove(ITraceSink* sink)
{
    if (!sink)
        return eInvalidArg;
    return CallGuarded([&] {
        objptr_t<ITraceSink> removed;
        {
            WriteLockGuard guard(lock_.get());
            for (auto entry = sinks_.begin(); entry != sinks_.end(); ++entry) {
                if (entry->get() == sink) {
                    removed = std::move(*entry);
                    sinks_.erase(entry);
                    // erase invalidates the iterator, so the loop must end here.
                    break;
                }
            }
        }
        // The removed sink is released outside the lock.
        return removed ? sOk : eNotFound;
    });
}

}  // namespace orx
