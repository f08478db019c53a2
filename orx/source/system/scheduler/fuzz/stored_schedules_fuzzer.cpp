// The schedule store's load of stored schedules from an XML document of arbitrary bytes: every
// input loads or fails with a result code (or a mapped exception, as at the scheduler's entry
// points), without a hang; the rows that load get fire times, fire, and save again, and nothing
// leaks.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "orx/exception_mapping.h"
#include "orx/ixml_storage_factory.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/memory_stream.h"
#include "orx_test/scriptable_locator.h"
#include "schedule_calendar.h"
#include "schedule_kinds.h"
#include "schedule_set.h"
#include "schedule_test_support.h"
#include "xml_storage_factory.h"

namespace {

using orx::scheduler::ScheduleSet;

class Loading {
public:
    Loading()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
        services_ = new scheduler_test::StorageServices(locator_);
        xml_ = orx_test::CreateByFactory<orx::XmlStorageFactory2, orx::IXmlStorageFactory2>(
            &locator_);
        if (!xml_)
            std::abort();
        own_blocks_ = allocator_.live_blocks();
    }

    void Run(const std::uint8_t* data, std::size_t size)
    {
        {
            orx_test::MemoryStream stream(std::string(reinterpret_cast<const char*>(data), size));
            orx::objptr_t<orx::IStorage> storage;
            if (orx::Succeeded(xml_->OpenExistingFromIO(&stream, true, storage.Ref())))
                LoadAndUse(*storage);
        }
        tracer_.clear();
        if (allocator_.live_blocks() != own_blocks_)
            std::abort();
    }

private:
    void LoadAndUse(orx::IStorage& storage)
    {
        ScheduleSet set(&tracer_, &allocator_);
        orx::CallGuarded([&] {
            if (orx::Failed(set.LoadFromStorage(&storage, services_->serializer())))
                return orx::sOk;
            set.GetNearestFireTime();
            std::vector<orx::scheduler::FiredItem> fired;
            const orx::DateTime now = orx::DateTime::Current();
            set.GetFiredSchedules(now + 400 * orx::scheduler::kDay, &fired);
            for (std::size_t row = 0; row < set.RowCount(); ++row) {
                std::int64_t next = 0;
                set.CheckEntryConditions(orx::scheduler::ToStoredTime(now),
                                         static_cast<std::int32_t>(row), &next);
            }
            orx_test::MemoryStream saved;
            orx::objptr_t<orx::IStorage> target;
            const orx::string8_t root("root");
            if (orx::Failed(xml_->CreateOnIO(&saved, &root, target.Ref())) ||
                orx::Failed(set.SaveToStorage(target.get(), services_->serializer())))
                std::abort();
            return orx::sOk;
        });
    }

    orx_test::CountingAllocator allocator_;
    orx_test::CapturingTracer tracer_{orx::kTraceError};
    orx_test::ScriptableLocator locator_;
    scheduler_test::StorageServices* services_ = nullptr;
    orx::objptr_t<orx::IXmlStorageFactory2> xml_;
    // What the services themselves hold from the allocator.
    std::size_t own_blocks_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Lives to the end of the process, like the services of a module.
    static Loading* loading = new Loading;
    loading->Run(data, size);
    return 0;
}
