/*
 * Keeps its listeners in a copy-on-write list. A change edits the list in place while the hub
 * holds the sole reference to it, and otherwise builds a second list and puts that in place. The
 * choice is made under the mutex that Listeners() also takes, so no new reader can turn up between
 * the count and the edit. The three notification methods all go through Notify and differ only in
 * the call made and in whether a failure ends the round.
 */
#include "zafsdk/source/updater/update_event_hub.h"

#include <algorithm>

#include "orx/exception_mapping.h"

namespace zafsdk {

UpdateEventHub* UpdateEventHub::Create() { return orx::SimpleObjectFactory::New<UpdateEventHub>(); }

// There is no check for duplicates: a listener subscribed twice is held and called twice, and each
// Unsubscribe takes out only the first match.
orx::result_t UpdateEventHub::Subscribe(IUpdateEventListener* listener)
{
    if (!listener)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        if (listeners_.use_count() == 1) {
            listeners_->emplace_back(listener);
        } else {
            auto copy = std::make_shared<ListenerList>();
            copy->reserve(listeners_->size() + 1);
            *copy = *listeners_;
            copy->emplace_back(listener);
            // `copy` now holds the old list. Dropping it under the mutex ends no listener, as the
            // new list has a reference to each of them.
            listeners_.swap(copy);
        }
        return orx::sOk;
    });
}

orx::result_t UpdateEventHub::Unsubscribe(IUpdateEventListener* listener)
{
    return orx::CallGuarded([&] {
        std::shared_ptr<ListenerList> released;  // dropped after the mutex
        orx::objptr_t<IUpdateEventListener> removed;
        // Declared after `released` and `removed`, so destroyed before them: if the last reference
        // to a listener goes here, its destructor runs with the mutex free.
        std::lock_guard<std::recursive_mutex> guard(mutex_);
        const auto found = std::find_if(listeners_->begin(), listeners_->end(),
                                        [listener](const auto& held) { return held.get() == listener; });
        if (found == listeners_->end())
            return orx::eNotFound;
        if (listeners_.use_count() == 1) {
            removed = std::move(*found);
            listeners_->erase(found);
        } else {
            auto copy = std::make_shared<ListenerList>();
            copy->reserve(listeners_->size() - 1);
            for (auto it = listeners_->begin(); it != listeners_->end(); ++it)
                if (it != found)
                    copy->push_back(*it);
            released = listeners_;
            listeners_ = std::move(copy);
        }
        return orx::sOk;
    });
}

std::shared_ptr<const UpdateEventHub::ListenerList> UpdateEventHub::Listeners() const
{
    std::lock_guard<std::recursive_mutex> guard(mutex_);
    return listeners_;
}

template <class Call>
orx::result_t UpdateEventHub::Notify(Call&& notify, bool stop_on_failure) const
{
    // This reference keeps the list and its listeners alive for the whole round, so a listener may
    // unsubscribe itself while being called. One removed in mid-round is still called in that
    // round.
    const std::shared_ptr<const ListenerList> listeners = Listeners();
    for (const auto& listener : *listeners) {
        const orx::result_t result = notify(listener.get());
        if (stop_on_failure && orx::Failed(result))
            return result;
    }
    return orx::sOk;
}

orx::result_t UpdateEventHub::OnEvent(const void* argument)
{
    return Notify([argument](IUpdateEventListener* listener) { return listener->OnEvent(argument); },
                  false);
}

orx::result_t UpdateEventHub::OnFilesUpdated(const orx::vector_t<UpdatedFileEntry>* files)
{
    return Notify([files](IUpdateEventListener* listener) { return listener->OnFilesUpdated(files); },
                  true);
}

orx::result_t UpdateEventHub::OnComponentUpdated(const orx::string_t* component)
{
    return Notify(
        [component](IUpdateEventListener* listener) { return listener->OnComponentUpdated(component); },
        false);
}

}  // namespace zafsdk
