/*
 * Stands in for the proxies, stubs, factory and channel around a stub registry, so that tests can
 * watch what the registry does with them. The factory makes counted doubles that note their end in
 * a shared Journal; stubs note a Detach too. The channel records release messages and sends
 * nothing. Failures and hooks set on the factory let a test step in while a stub is being made or
 * a proxy is on its way out. Journal and channel lock their lists, so calls may come from several
 * threads.
 */
#include "stub_registry_doubles.h"

#include <algorithm>

#include "orx/objptr.h"

namespace remote_test {

namespace {

// Answers 0 and one interface with `object`.
template <class I>
orx::result_t AnswerOne(I* object, orx::iid_t iid, void** out)
{
    if (iid != 0 && iid != I::interface_id) {
        *out = nullptr;
        return orx::eNoInterface;
    }
    // The reference added here belongs to the caller.
    object->AddRef();
    *out = object;
    return orx::sOk;
}

class StubDouble final : public orx::IStub {
public:
    StubDouble(Journal& journal, orx::IObject* target) : journal_(journal), target_(target) {}

    std::uint32_t AddRef() override { return ++refs_; }
    std::uint32_t Release() override
    {
        // The count is kept in a local because refs_ is gone after the delete. The note comes
        // first for the same reason: it needs the journal_ member.
        const std::uint32_t count = --refs_;
        if (count == 0) {
            journal_.Note(journal_.destroyed, this);
            delete this;
        }
        return count;
    }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return AnswerOne<orx::IStub>(this, iid, out);
    }
    orx::result_t Invoke(std::uint16_t, const std::uint8_t*, std::uint32_t,
                         orx::vector_t<std::uint8_t>*, orx::CallContext*) override
    {
        return orx::eNotImplemented;
    }
    orx::result_t Detach() override
    {
        journal_.Note(journal_.detached, this);
        return orx::sOk;
    }
    void* Destroy() override { return nullptr; }

private:
    Journal& journal_;
    orx::objptr_t<orx::IObject> target_;
    // Starts at 1, the reference that CreateStub hands to its caller.
    std::atomic<std::uint32_t> refs_{1};
};

class ProxyDouble final : public ITestRemote {
public:
    ProxyDouble(Journal& journal, orx::IStubRegistry* registry, orx::IRemoteChannel* channel,
                orx::Handle64 handle, const BeforeFinalRelease& before)
        : journal_(journal), registry_(registry), channel_(channel), handle_(handle),
          before_final_release_(before)
    {
    }

    std::uint32_t AddRef() override { return ++refs_; }
    // As a generated proxy: at zero the registry decides whether it goes.
    std::uint32_t Release() override
    {
        const std::uint32_t count = --refs_;
        if (count != 0)
            return count;
        // The hook runs after the count has reached 0 and before the registry is asked, the window
        // in which another thread could still ask for the same proxy.
        if (before_final_release_)
            before_final_release_();
        if (registry_->ReleaseProxy(orx::HandleLow(handle_), orx::HandleHigh(handle_),
                                    channel_) == orx::sOk) {
            journal_.Note(journal_.destroyed, this);
            delete this;
        }
        // The proxy may be deleted by now, so no member is read. If the registry refused, the
        // object lives on and a later Release can come this way again.
        return 0;
    }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        return AnswerOne<ITestRemote>(this, iid, out);
    }

private:
    Journal& journal_;
    // Registry and channel are plain pointers without a reference, so both must outlive the
    // proxy's last Release.
    orx::IStubRegistry* registry_;
    orx::IRemoteChannel* channel_;
    const orx::Handle64 handle_;
    const BeforeFinalRelease before_final_release_;
    std::atomic<std::uint32_t> refs_{1};
};

}  // namespace

// The list must be one of this journal's own, or the mutex does not guard it. Objects are kept as
// addresses for comparison only, since a destroyed one can no longer be read.
void Journal::Note(std::vector<const void*>& list, const void* object)
{
    std::lock_guard<std::mutex> lock(mutex_);
    list.push_back(object);
}

int Journal::Count(const std::vector<const void*>& list, const void* object) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<int>(std::count(list.begin(), list.end(), object));
}

void Journal::Clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    detached.clear();
    destroyed.clear();
}

orx::result_t PSFactoryDouble::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOne<orx::IPSFactory>(this, iid, out);
}

orx::result_t PSFactoryDouble::CreateProxy(orx::iid_t iid, orx::IRemoteChannel* channel,
                                           std::uint32_t handle_low, std::uint32_t handle_high,
                                           void** out)
{
    // A set failure wins over the check of the interface, and failed calls are not counted in
    // proxies_made_.
    if (orx::Failed(proxy_failure_))
        return proxy_failure_;
    if (iid != ITestRemote::interface_id)
        return orx::eNoInterface;
    ++proxies_made_;
    *out = static_cast<ITestRemote*>(new ProxyDouble(journal_, registry_, channel,
                                                     orx::MakeHandle(handle_low, handle_high),
                                                     before_final_release_));
    return orx::sOk;
}

orx::result_t PSFactoryDouble::CreateStub(orx::iid_t, orx::IObject* object, orx::IStub** out)
{
    if (orx::Failed(stub_failure_))
        return stub_failure_;
    if (inside_create_stub_) {
        // The hook runs once. It is moved out and the member cleared before the call, so a hook
        // that leads back into CreateStub does not start itself again.
        const std::function<void()> hook = std::move(inside_create_stub_);
        inside_create_stub_ = nullptr;
        hook();
    }
    ++stubs_made_;
    *out = new StubDouble(journal_, object);
    return orx::sOk;
}

orx::result_t ChannelDouble::QueryInterface(orx::iid_t iid, void** out)
{
    return AnswerOne<orx::IRemoteChannel>(this, iid, out);
}

orx::result_t ChannelDouble::ReleaseRemoteStub(std::uint32_t handle_low, std::uint32_t handle_high,
                                               std::uint32_t count)
{
    std::lock_guard<std::mutex> lock(mutex_);
    releases_.push_back({orx::MakeHandle(handle_low, handle_high), count});
    return orx::sOk;
}

std::vector<ReleaseMessage> ChannelDouble::releases() const
{
    // Returns a copy made under the lock, so the caller can read it while more releases arrive.
    std::lock_guard<std::mutex> lock(mutex_);
    return releases_;
}

}  // namespace remote_test
