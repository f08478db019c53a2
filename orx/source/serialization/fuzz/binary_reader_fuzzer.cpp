// The binary serializer's reader over arbitrary bytes: every input must end in a result code,
// with nothing leaked, and an object that was read must write and read back unchanged.
//
// Input: byte 0 chooses the expected type (a sample, settings or address record, or none: the
// type comes from the stored id), byte 1 the reader's flags; the rest is the serialized form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <iterator>
#include <vector>

#include "binary_serializer.h"
#include "orx/meta_info_catalogue.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/sample_records.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/table_meta_info_provider.h"

namespace {

namespace bf = orx::binary_flags;

constexpr std::uint32_t kFlagChoices[] = {
    0,  // the header's own
    bf::kNoHeader,
    bf::kNoHeader | bf::kNoFrames,
    bf::kNoHeader | bf::kAbsoluteFrames,
    bf::kCompatibility,
    bf::kCompatibility | bf::kNoFrames,
    bf::kNoFrames,
    bf::kAbsoluteFrames,
};

constexpr std::uint32_t kCompatibilityHeaderSize = 12;

// The sample records, then the settings and address records that modules read from bytes.
std::vector<const orx::MetaInfo*> ReadDescriptors()
{
    using orx::DescriptorOf;
    std::vector<const orx::MetaInfo*> descriptors = orx_test::SampleDescriptors();
    descriptors.insert(descriptors.end(),
                       {DescriptorOf<orx::ThreadPoolSettings>(),
                        DescriptorOf<orx::MemoryCacheSettings2>(),
                        DescriptorOf<orx::SchedulerSettings>(),
                        DescriptorOf<orx::ThreadBasedORPCServerFactorySettings>(),
                        DescriptorOf<orx::TransportProviderSettings>(),
                        DescriptorOf<orx::LogicalDriveInfo>(),
                        DescriptorOf<orx::ipv4_t>(),
                        DescriptorOf<orx::ipv6_t>(),
                        DescriptorOf<orx::ip_t>(),
                        DescriptorOf<orx::ipv4_endpoint_t>(),
                        DescriptorOf<orx::ipv6_endpoint_t>()});
    return descriptors;
}

class Reader {
public:
    Reader() : descriptors_(ReadDescriptors()), provider_(descriptors_)
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        serializer_ = new orx::BinarySerializer(&locator_, &provider_, 0, false);
        serializer_->AddRef();
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        if (size < 2)
            return;
        const orx::MetaInfo* expected =
            data[0] < descriptors_.size() ? descriptors_[data[0]] : nullptr;
        const std::uint32_t flags = kFlagChoices[data[1] % std::size(kFlagChoices)];
        const orx::ByteRange input{const_cast<std::uint8_t*>(data) + 2,
                                   const_cast<std::uint8_t*>(data) + size};
        {
            orx::SerObjectPtr object(nullptr, expected, nullptr);
            if (orx::Succeeded(Read(input, flags, object)) && !object.empty())
                CheckRoundTrip(object, flags);
        }
        tracer_.clear();
        // Whatever the bytes were, everything the reader made is gone again.
        if (allocator_.live_blocks() != 0)
            std::abort();
    }

private:
    orx::result_t Read(orx::ByteRange input, std::uint32_t flags, orx::SerObjectPtr& object)
    {
        std::uint32_t flags_and_version[2] = {flags, 0};
        orx::ISerializationError* failures = nullptr;
        const orx::result_t result =
            second()->DeserializeFromRange(&object, flags_and_version, &input, &failures);
        // The records of a failure must be readable to their end.
        for (orx::ISerializationError* record = failures; record;) {
            orx::string_t text;
            record->GetDescription(&text);
            orx::IBinarySerializationErrorChain* chain = nullptr;
            record->QueryInterface(orx::IBinarySerializationErrorChain::interface_id,
                                   reinterpret_cast<void**>(&chain));
            orx::SerializationErrorDetails details;
            orx::IBinarySerializationErrorChain* next = nullptr;
            chain->GetDetails(&details);
            chain->GetNext(&next);
            chain->Release();
            record->Release();
            record = nullptr;
            if (next) {
                next->QueryInterface(orx::ISerializationError::interface_id,
                                     reinterpret_cast<void**>(&record));
                next->Release();
            }
        }
        return result;
    }

    // The object as this serializer writes it, with the flags it was read with, must read
    // back to the same bytes. (The reader of the compatibility form expects its caller to
    // have passed the header.)
    void CheckRoundTrip(const orx::SerObjectPtr& object, std::uint32_t flags)
    {
        const std::uint32_t write_flags = flags;
        const std::uint32_t header = (flags & bf::kCompatibility) ? kCompatibilityHeaderSize : 0;
        const orx::ObjectDescriptorPair pair{object.get(), object.descriptor()};
        orx::ByteRange first{};
        if (orx::Failed(second()->SerializeToRange(&pair, &allocator_, &write_flags, &first,
                                                   nullptr)))
            std::abort();
        orx::SerObjectPtr again(nullptr, object.descriptor(), nullptr);
        if (first.size() < header)
            std::abort();
        if (orx::Failed(Read(orx::ByteRange{first.begin + header, first.end}, flags, again)))
            std::abort();
        const orx::ObjectDescriptorPair again_pair{again.get(), again.descriptor()};
        orx::ByteRange second_bytes{};
        if (orx::Failed(second()->SerializeToRange(&again_pair, &allocator_, &write_flags,
                                                   &second_bytes, nullptr)))
            std::abort();
        const bool same = first.size() == second_bytes.size() &&
                          std::equal(first.begin, first.end, second_bytes.begin);
        allocator_.Free(first.begin);
        allocator_.Free(second_bytes.begin);
        if (!same)
            std::abort();
    }

    orx::IBinarySerializer2* second() { return serializer_; }

    const std::vector<const orx::MetaInfo*> descriptors_;
    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_{orx::kTraceError};
    orx_test::ScriptableLocator locator_;
    orx_test::TableMetaInfoProvider provider_;
    orx::BinarySerializer* serializer_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives to the end of the process, like the services of a module.
    static Reader* reader = new Reader;
    reader->Run(data, size);
    return 0;
}
