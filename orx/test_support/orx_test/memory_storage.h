// An in-memory IStorage double: a tree of named nodes whose values are kept as text, with the
// result codes of the XML storage (0x80010103 for a missing child, 0x80010102 for a missing
// value), the buffer protocol, and a plain text form of its own for typed values: decimal
// integers and date-times, "true"/"false", doubles with 17 significant digits, 8-bit text as it
// is, UTF-16 text as UTF-8, bytes (ranges and byte vectors) as hexadecimal pairs "0a ff". Reading
// into an empty Variant gives the 8-bit text; bytes read into a range fill it from its start.
// Other tags are not convertible (eUnspecifiedError on SetValue, eInvalidType on GetValue).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "orx/istorage.h"

namespace orx_test {

class MemoryStorage final : public orx::IStorage {
public:
    // A new empty root named `name`, holding its creator's one reference.
    static MemoryStorage* Create(const char* name = "root");

    MemoryStorage(const MemoryStorage&) = delete;
    MemoryStorage& operator=(const MemoryStorage&) = delete;

    std::uint32_t AddRef() override;
    std::uint32_t Release() override;
    // Answers 0 and IStorage.
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override;

    orx::result_t CreateChild(const char* name, orx::IStorage** child) override;
    orx::result_t DeleteChild(const char* name) override;
    orx::result_t OpenChild(const char* name, orx::IStorage** child) override;
    orx::result_t GetName(char* buffer, std::uint32_t* size) override;
    orx::result_t GetChildCount(std::uint32_t* count) override;
    orx::result_t GetChildName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
    orx::result_t OpenChildAt(std::uint32_t index, orx::IStorage** child) override;
    orx::result_t GetValueCount(std::uint32_t* count) override;
    orx::result_t GetValueName(std::uint32_t index, char* buffer, std::uint32_t* size) override;
    orx::result_t SetValue(const char* name, const orx::Variant* value,
                           orx::IValueTextConverter* converter) override;
    orx::result_t GetValue(const char* name, orx::Variant* value,
                           orx::IValueTextConverter* converter) override;
    orx::result_t GetValueAt(std::uint32_t index, orx::Variant* value,
                             orx::IValueTextConverter* converter) override;
    orx::result_t Commit() override;

    // Changes are refused with eUnspecifiedError, in this node and every other of its tree.
    void set_read_only(bool read_only);
    // The stored text of a value of this node; false when there is none.
    bool ValueText(const std::string& name, std::string* text) const;
    // Stores a text as it is, bypassing the conversion.
    void PutText(const std::string& name, const std::string& text);
    int commits() const;
    // Node objects alive, in all trees.
    static int live_objects();

private:
    struct Node;
    struct Tree;

    MemoryStorage(std::shared_ptr<Tree> tree, std::shared_ptr<Node> node);
    ~MemoryStorage();

    orx::result_t Hand(const std::shared_ptr<Node>& node, orx::IStorage** child);
    orx::result_t ReadInto(const std::string& text, orx::Variant* value,
                           orx::IValueTextConverter* converter);

    std::atomic<std::uint32_t> refs_{1};
    std::shared_ptr<Tree> tree_;
    std::shared_ptr<Node> node_;
};

}  // namespace orx_test
