// The services a loader is created with in the tests: a counting allocator and a capturing
// tracer behind a scriptable locator.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "orx/iallocator.h"
#include "orx/itracer.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/scriptable_locator.h"

namespace loader_test {

struct LoaderServices {
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;

    LoaderServices()
    {
        locator.Provide(orx::IAllocator::service_id, &allocator);
        locator.Provide(orx::ITracer::service_id, &tracer);
    }

    // Texts of the lines traced at `level`.
    std::vector<std::string> LinesAt(std::uint32_t level) const
    {
        std::vector<std::string> texts;
        for (const orx_test::TracedLine& line : tracer.lines())
            if (line.level == level)
                texts.push_back(line.text);
        return texts;
    }

    bool Traced(std::uint32_t level, const std::string& text) const
    {
        for (const orx_test::TracedLine& line : tracer.lines())
            if (line.level == level && line.text == text)
                return true;
        return false;
    }
};

}  // namespace loader_test
