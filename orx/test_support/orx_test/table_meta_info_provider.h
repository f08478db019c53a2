// An IMetaInfoProvider double that knows a fixed list of descriptors by serialization id.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "orx/imeta_info_provider.h"
#include "orx/meta_info.h"

namespace orx_test {

class TableMetaInfoProvider final : public orx::IMetaInfoProvider {
public:
    explicit TableMetaInfoProvider(std::vector<const orx::MetaInfo*> known = {})
        : known_(std::move(known))
    {
    }
    TableMetaInfoProvider(const TableMetaInfoProvider&) = delete;
    TableMetaInfoProvider& operator=(const TableMetaInfoProvider&) = delete;

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override { return --refs_; }
    orx::result_t QueryInterface(orx::iid_t, void**) override { return orx::eNoInterface; }
    orx::result_t GetAllMetaInfo(orx::vector_t<std::uint32_t>*) override
    {
        return orx::eNotImplemented;
    }
    // The first known descriptor of the id; eNotFound when none.
    orx::result_t GetMetaInfo(std::uint32_t id, const orx::MetaInfo** out) override
    {
        for (const orx::MetaInfo* known : known_) {
            if (known->serialization_id == id) {
                *out = known;
                return orx::sOk;
            }
        }
        return orx::eNotFound;
    }
    orx::result_t RegisterMetaInfo(const orx::MetaInfo*) override { return orx::eNotImplemented; }
    orx::result_t UnregisterMetaInfo(std::uint32_t) override { return orx::eNotImplemented; }

    void Add(const orx::MetaInfo* descriptor) { known_.push_back(descriptor); }
    // The known descriptors in lookup order, for a test to change.
    std::vector<const orx::MetaInfo*>& known() { return known_; }
    std::uint32_t refs() const { return refs_; }

private:
    std::vector<const orx::MetaInfo*> known_;
    std::atomic<std::uint32_t> refs_{0};
};

}  // namespace orx_test
