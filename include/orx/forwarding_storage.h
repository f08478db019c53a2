// A storage that hands every storage operation to another storage, for the wrappers that add
// something around one (a reload, a count) and otherwise keep its behaviour whole.
//
//     class Wrapper : public ForwardingStorage<Wrapper, IPersistentStorage> {
//         friend class ForwardingStorage<Wrapper, IPersistentStorage>;
//         IStorage* ForwardedStorage();  // or a counted pointer that holds it for the call
//     };
//
// Reference counting and QueryInterface stay with the derived class.
#pragma once

#include <cstdint>

#include "orx/istorage.h"

namespace orx {

// Interface is IStorage or an interface with exactly its operations (IPersistentStorage).
template <class Derived, class Interface = IStorage>
class ForwardingStorage : public Interface {
public:
    result_t CreateChild(const char* name, IStorage** child) override
    {
        return Target()->CreateChild(name, child);
    }
    result_t DeleteChild(const char* name) override { return Target()->DeleteChild(name); }
    result_t OpenChild(const char* name, IStorage** child) override
    {
        return Target()->OpenChild(name, child);
    }
    result_t GetName(char* buffer, std::uint32_t* size) override
    {
        return Target()->GetName(buffer, size);
    }
    result_t GetChildCount(std::uint32_t* count) override { return Target()->GetChildCount(count); }
    result_t GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size) override
    {
        return Target()->GetChildName(index, buffer, size);
    }
    result_t OpenChildAt(std::uint32_t index, IStorage** child) override
    {
        return Target()->OpenChildAt(index, child);
    }
    result_t GetValueCount(std::uint32_t* count) override { return Target()->GetValueCount(count); }
    result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) override
    {
        return Target()->GetValueName(index, buffer, size);
    }
    result_t SetValue(const char* name, const Variant* value,
                      IValueTextConverter* converter) override
    {
        return Target()->SetValue(name, value, converter);
    }
    result_t GetValue(const char* name, Variant* value, IValueTextConverter* converter) override
    {
        return Target()->GetValue(name, value, converter);
    }
    result_t GetValueAt(std::uint32_t index, Variant* value,
                        IValueTextConverter* converter) override
    {
        return Target()->GetValueAt(index, value, converter);
    }
    result_t Commit() override { return Target()->Commit(); }

protected:
    ForwardingStorage() = default;
    ~ForwardingStorage() = default;

private:
    // What the derived class gives is kept until the end of the call that uses it.
    decltype(auto) Target() { return static_cast<Derived*>(this)->ForwardedStorage(); }
};

}  // namespace orx
