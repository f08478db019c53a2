// A locator with a counting allocator and a capturing tracer, and the creation of the metainfo
// classes through their class factories, as the system switch makes them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "orx/generic_object_factory.h"
#include "orx/imeta_info_provider.h"
#include "orx/module_object_count.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace orx_test {

class MetaInfoObjectTest : public ::testing::Test {
protected:
    MetaInfoObjectTest()
    {
        locator_.Provide(orx::IAllocator::service_id, &allocator_);
        locator_.Provide(orx::ITracer::service_id, &tracer_);
    }

    void SetUp() override { objects_before_ = orx::ModuleObjectCount.load(); }

    // Everything made was destroyed again and gave back what it took.
    void TearDown() override
    {
        EXPECT_EQ(orx::ModuleObjectCount.load(), objects_before_);
        EXPECT_EQ(allocator_.live_blocks(), 0u);
        EXPECT_EQ(allocator_.refs(), 0u);
        EXPECT_EQ(tracer_.refs(), 0u);
        EXPECT_EQ(locator_.refs(), 0u);
    }

    // The result of CreateInstance of T's class factory asked for `iid`.
    template <class T>
    orx::result_t CreateThroughFactory(orx::iid_t iid, void** out)
    {
        orx::objptr_t<orx::IObjectFactory> factory;
        const orx::result_t made = orx::CreateGenericObjectFactory<T>(
            &locator_, orx::IObjectFactory::interface_id, reinterpret_cast<void**>(factory.Ref()));
        if (orx::Failed(made))
            return made;
        return factory->CreateInstance(&locator_, iid, out);
    }

    template <class T, class I = orx::IMetaInfoProvider>
    orx::objptr_t<I> Create()
    {
        orx::objptr_t<I> object;
        EXPECT_EQ(CreateThroughFactory<T>(I::interface_id, reinterpret_cast<void**>(object.Ref())),
                  orx::sOk);
        return object;
    }

    static std::vector<std::uint32_t> IdsOf(orx::IMetaInfoProvider* provider)
    {
        orx::vector_t<std::uint32_t> ids;
        EXPECT_EQ(provider->GetAllMetaInfo(&ids), orx::sOk);
        return std::vector<std::uint32_t>(ids.begin(), ids.end());
    }

    // The texts of the lines traced at `level`.
    std::vector<std::string> LinesAt(std::uint32_t level) const
    {
        std::vector<std::string> texts;
        for (const TracedLine& line : tracer_.lines()) {
            if (line.level == level)
                texts.push_back(line.text);
        }
        return texts;
    }

    CountingAllocator allocator_;
    CapturingTracer tracer_;
    ScriptableLocator locator_;
    std::int32_t objects_before_ = 0;
};

}  // namespace orx_test
