// The string map record of the cloud packets: an ordered map from packet strings to packet
// strings that codes itself like every record. Binary: the varint pair count, then each key and
// its value in key order; decoding resumes inside a pair across input pieces.
#pragma once

#include <cstdint>

#include "hvn/atom.h"
#include "hvn/string.h"
#include "records/map.h"

namespace aptl {

// Packet string keys: the empty key first; otherwise byte order over the texts with their
// terminators, so that a proper prefix comes before the longer key.
template <>
struct KeyOrder<hvn::String> {
    static bool key_less(const hvn::String& a, const hvn::String& b);
    static bool key_equal(const hvn::String& a, const hvn::String& b);
};

}  // namespace aptl

namespace hvn {

template <class Map>
class BaseMapOF : public Atom, public Map {
public:
    using storage_value_type = typename Map::storage_value_type;

    explicit BaseMapOF(const ZafAllocator* allocator) : Map(allocator), pending_allocator_(allocator) {}
    // The pairs, not a decode under way: the copy's coding state is idle.
    BaseMapOF(const BaseMapOF& other) : Atom(), Map(other), pending_allocator_(other.pending_allocator_) {}
    BaseMapOF& operator=(const BaseMapOF& other);
    ~BaseMapOF() override;

    CodeResult Encode(WriteCallback writer, void* user_data) const override;
    // A later pair of an equal key replaces the earlier one. Throws ZAFErrorException
    // (ZAF_ERROR_NO_MEMORY) when a pair or its node cannot be had.
    CodeResult Decode(const void* bytes, std::uint64_t length) override;
    CodeResult WriteXml(WriteCallback writer, void* user_data, std::int32_t depth,
                        const char* name) const override;
    CodeResult WriteJson(WriteCallback writer, void* user_data, std::int32_t depth,
                         const char* name) const override;
    // Also drops the pairs and a pair being decoded.
    void ResetCodingState() override;
    const char* TypeName() const override = 0;
    // The text form of a map is not read back: always {-1, 0}, the map unchanged.
    virtual CodeResult ReadXml(const char* input, std::uint64_t length, std::int32_t depth,
                               const char* name);
    virtual const char* KeyName() const { return "key"; }
    virtual const char* ValueName() const { return "value"; }

    bool decoding_pair() const { return pending_ != nullptr; }

private:
    void ReleasePending();

    const ZafAllocator* pending_allocator_;
    storage_value_type* pending_ = nullptr;  // from the first byte of a key until its value is whole
};

template <class Key, class Value>
class MapOF : public BaseMapOF<aptl::map<Key, Value>> {
public:
    using BaseMapOF<aptl::map<Key, Value>>::BaseMapOF;

    const char* TypeName() const override { return "MapOF"; }
};

extern template class BaseMapOF<aptl::map<String, String>>;
extern template class MapOF<String, String>;

}  // namespace hvn
