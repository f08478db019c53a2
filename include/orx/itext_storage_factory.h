// The factory of the text storage: storages over a stream in a JSON-like text form.
#pragma once

#include "orx/iobject.h"
#include "orx/text_storage_options.h"

namespace orx {

class IIO;
class IStorage;

// Both operations give eInvalidArg for a null stream or out-pointer, hand the storage out with
// one reference, and never commit a storage they failed to make.
class ITextStorageFactory : public IObject {
public:
    static constexpr iid_t interface_id = 0x2D52630A;

    // As ITextStorageFactory2::CreateStorage without auto-commit.
    virtual result_t CreateStorage(IIO* stream, const TextStorageOptions* options,
                                   IStorage** storage) = 0;
    // As ITextStorageFactory2::LoadStorage without auto-commit.
    virtual result_t LoadStorage(IIO* stream, bool readOnly, const TextStorageOptions* options,
                                 IStorage** storage) = 0;

protected:
    ~ITextStorageFactory() = default;
};

class ITextStorageFactory2 : public IObject {
public:
    static constexpr iid_t interface_id = 0xFA2D0570;

    // A new, empty document bound to the stream and marked changed; nothing is read.
    // With autoCommit, releasing the storage commits a changed document.
    virtual result_t CreateStorage(IIO* stream, const TextStorageOptions* options,
                                   bool autoCommit, IStorage** storage) = 0;
    // The document read from the stream's position: an object or an array. A read-only
    // storage keeps no stream (its changes stay in memory and Commit fails) and never
    // commits by itself.
    virtual result_t LoadStorage(IIO* stream, bool readOnly, const TextStorageOptions* options,
                                 bool autoCommit, IStorage** storage) = 0;

protected:
    ~ITextStorageFactory2() = default;
};

}  // namespace orx
