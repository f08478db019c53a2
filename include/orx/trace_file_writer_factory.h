// The class of the trace file writer factories: the three CreateWriter forms over a writer class
// that makes its objects with `static result_t Writer::Create(locator, file_name, header_text,
// output_key, out)`.
#pragma once

#include "orx/itrace_file_writer_factory.h"
#include "orx/object.h"
#include "orx/object_root.h"

namespace orx {

template <class Writer>
class TraceFileWriterFactoryOf : public ITraceFileWriterFactory,
                                 public ObjectRootEx<AllocatorLocatorStrategy> {
public:
    using Interfaces = InterfaceList<ITraceFileWriterFactory>;
    using CreationPolicy = LocatorObjectFactory;

    result_t CreateWriter(const char16_t* file_name, ITraceSink** out) override
    {
        return CreateWriter(file_name, nullptr, nullptr, out);
    }
    result_t CreateWriter(const char16_t* file_name, const char* header_text,
                          ITraceSink** out) override
    {
        return CreateWriter(file_name, header_text, nullptr, out);
    }
    result_t CreateWriter(const char16_t* file_name, const char* header_text,
                          const ConstByteRange* output_key, ITraceSink** out) override
    {
        return Writer::Create(GetServiceLocator(), file_name, header_text, output_key, out);
    }

protected:
    explicit TraceFileWriterFactoryOf(IServiceLocator* locator) : ObjectRootEx(locator) {}
    ~TraceFileWriterFactoryOf() = default;
};

}  // namespace orx
