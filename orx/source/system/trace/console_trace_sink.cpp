#include "orx/console_trace_sink.h"

#include <iostream>
#include <mutex>

#include "orx/exception_mapping.h"

namespace orx {

namespace {

// Made when the module is loaded, gone at process exit.
std::recursive_mutex console_lock;

}  // namespace

result_t ConsoleTraceSink::Write(const TraceRecord* record)
{
    if (!IsWritableRecord(record))
        return eInvalidArg;
    return CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(console_lock);
        if (record->prefix_begin != record->prefix_end)
            std::cout.write(record->prefix_begin, record->prefix_end - record->prefix_begin);
        if (record->body_begin != record->body_end)
            std::cout.write(record->body_begin, record->body_end - record->body_begin);
        std::cout << std::endl;
        if (std::cout.fail()) {
            // Later lines are attempted again.
            std::cout.clear();
            return eUnspecifiedError;
        }
        return sOk;
    });
}

}  // namespace orx
