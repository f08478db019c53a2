/*
 * Hands out one static thread context that does no work: Create answers 0, and Release and Idle
 * ignore their argument.
 */
#include "orx/module_thread_context.h"

namespace orx {
namespace {

class ModuleThreadContext final : public IThreadContext {
public:
    std::int32_t Create() override { return 0; }
    void Release(std::int32_t) override {}
    void Idle(std::int32_t) override {}
};

ModuleThreadContext module_thread_context;

}  // namespace

IThreadContext* GetModuleThreadContext() noexcept { return &module_thread_context; }

}  // namespace orx
