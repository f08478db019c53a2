/*
 * Gives the peer's locator to every channel that opens, counts openings and closings, and keeps
 * the newest channel so that a call being served can reach back to its client. One mutex guards
 * both counts and the kept channel; CallBack holds it just long enough to copy that channel.
 */
#include "exporting_callback.h"

#include "iexported_locator.h"
#include "orx/iasync_operation.h"
#include "orx/query_interface_cast.h"
#include "test_objects.h"

namespace remote_peer {

orx::result_t ExportingCallback::QueryInterface(orx::iid_t iid, void** out)
{
    if (iid != orx::IObject::interface_id)
        return orx::eNoInterface;
    AddRef();
    *out = static_cast<orx::IObject*>(this);
    return orx::sOk;
}

orx::result_t ExportingCallback::OnChannelOpened(orx::IRemoteChannel* channel)
{
    // The locator is handed over before the count goes up, so a thread that sees opened() rise
    // does not get ahead of it.
    orx::query_interface_cast<orx::IExportedLocator>(channel)->SetExportedLocator(exported_);
    std::lock_guard<std::mutex> lock(mutex_);
    ++opened_;
    current_ = channel;
    return orx::sOk;
}

orx::result_t ExportingCallback::OnChannelClosed(orx::IRemoteChannel* channel)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++closed_;
    // With channels A and then B opened, the closing of A must leave B in place.
    if (current_.get() == channel)
        current_.reset();
    return orx::sOk;
}

orx::result_t ExportingCallback::CallBack(orx::string_t& text)
{
    orx::objptr_t<orx::IRemoteChannel> channel;
    {
        // The remote calls below run without the lock, which OnChannelClosed and Counts need while
        // Wait is still out.
        std::lock_guard<std::mutex> lock(mutex_);
        channel = current_;
    }
    if (!channel)
        return orx::eInvalidState;
    orx::objptr_t<orx::IServiceLocator> client;
    orx::result_t result = channel->GetRemoteServiceLocator(client.Ref());
    orx::objptr_t<orx::IAsyncOperation> operation;
    if (orx::Succeeded(result)) {
        result = client->GetInterface(kAsyncService, orx::IAsyncOperation::interface_id,
                                      reinterpret_cast<void**>(operation.Ref()));
    }
    if (orx::Failed(result))
        return result;
    // A Wait result of 7 gives "called back 7"; widening char by char works because the text is
    // plain ASCII.
    const std::string answer = "called back " + std::to_string(operation->Wait());
    text = orx::string_t(std::u16string(answer.begin(), answer.end()).c_str());
    return orx::sOk;
}

int ExportingCallback::opened() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
}

int ExportingCallback::closed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return closed_;
}

std::string ExportingCallback::Counts() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return "live " + std::to_string(LiveObjects()) + " opened " + std::to_string(opened_) +
           " closed " + std::to_string(closed_);
}

void ExportingCallback::Forget()
{
    std::lock_guard<std::mutex> lock(mutex_);
    current_.reset();
}

}  // namespace remote_peer
