// A storage serializer double for the object store's tests: it keeps a TrackedRecord as the
// values "unique_id" and "value" of its node, and can be told to fail writes after writing part
// of them. Safe to call from several threads at once.
#pragma once

#include <atomic>
#include <cstdint>

#include "orx/istorage.h"
#include "orx/istorage_serializer.h"
#include "orx/variant.h"
#include "orx_test/tracked_record.h"

namespace orx_test {

class RecordSerializer final : public orx::IStorageSerializer {
public:
    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        if (iid != 0 && iid != orx::IStorageSerializer::interface_id)
            return orx::eNoInterface;
        AddRef();
        *out = static_cast<orx::IStorageSerializer*>(this);
        return orx::sOk;
    }

    orx::result_t Serialize(orx::IStorage* storage, const void* object,
                            const orx::MetaInfo* descriptor) override
    {
        return Serialize(orx::ObjectDescriptorPair{object, descriptor}, storage);
    }

    orx::result_t Serialize(const orx::ObjectDescriptorPair& object,
                            orx::IStorage* storage) override
    {
        orx::Variant id;
        id.Set<orx::vtUInt32>(object.descriptor->serialization_id);
        orx::result_t result = storage->SetValue("unique_id", &id, nullptr);
        if (orx::Failed(result))
            return result;
        orx::Variant value;
        value.Set<orx::vtUInt32>(static_cast<const TrackedRecord*>(object.object)->value);
        result = storage->SetValue("value", &value, nullptr);
        return orx::Failed(result) ? result : write_result_.load();
    }

    orx::result_t Deserialize(orx::IStorage*, void**, const orx::MetaInfo*) override
    {
        return orx::eNotImplemented;
    }

    orx::result_t Deserialize(orx::SerObjectPtr& holder, orx::IStorage* storage) override
    {
        orx::Variant value;
        value.ResetTo(orx::vtUInt32);
        const orx::result_t result = storage->GetValue("value", &value, nullptr);
        if (orx::Failed(result))
            return result;
        if (holder.empty()) {
            void* made = holder.descriptor()->operations->Create(nullptr, holder.allocator());
            holder.Attach(made, holder.descriptor(), holder.allocator());
        }
        static_cast<TrackedRecord*>(holder.get())->value = *value.Get<orx::vtUInt32>();
        return orx::sOk;
    }

    // Writes from now on end with this result, after "value" has been written.
    void FailWrites(orx::result_t code) { write_result_ = code; }
    std::uint32_t refs() const { return refs_; }

private:
    std::atomic<std::uint32_t> refs_{0};
    std::atomic<orx::result_t> write_result_{orx::sOk};
};

}  // namespace orx_test
