// Record types for the coding runtime's tests, shaped like the plugin-information records: a
// list of entries, each a choice of an attribute list or a folder; attributes are a choice of
// names, a library kind (itself a choice of flags) and 32-bit versions. Plus records of several
// fields covering the other element kinds and nesting.
#pragma once

#include <cstdint>

#include "hvn/choice_record.h"
#include "hvn/fields_record.h"
#include "hvn/sequence_of.h"
#include "hvn/string.h"

namespace zaf_test {

// "ZafDllInfoId": the index is the kind, each alternative a flag.
class LibraryId : public hvn::ChoiceRecord {
public:
    explicit LibraryId(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}
    bool* p_loaderId() const { return Get<bool>(5); }
    bool* p_engineId() const { return Get<bool>(16); }

private:
    static const hvn::ChoiceType kType;
};

// "ZafDllInfoItem".
class LibraryItem : public hvn::ChoiceRecord {
public:
    explicit LibraryItem(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}
    hvn::OctetString* p_squeezeName() const { return Get<hvn::OctetString>(1); }
    hvn::OctetString* p_unsqueezeName() const { return Get<hvn::OctetString>(2); }
    LibraryId* p_libraryId() const { return Get<LibraryId>(3); }
    std::uint32_t* p_loaderMajorVersion() const { return Get<std::uint32_t>(4); }

private:
    static const hvn::ChoiceType kType;
};

// "ZafDllInfoFull".
class LibraryEntry : public hvn::ChoiceRecord {
public:
    explicit LibraryEntry(const ZafAllocator* allocator) : ChoiceRecord(kType, allocator) {}
    hvn::SequenceOF<LibraryItem>* p_dllInfo() const { return Get<hvn::SequenceOF<LibraryItem>>(1); }
    hvn::OctetString* p_workingDir() const { return Get<hvn::OctetString>(2); }

private:
    static const hvn::ChoiceType kType;
};

using LibraryList = hvn::SequenceOF<LibraryEntry>;

// A record of several fields: a number, a text, a signed number, four fixed bytes, a list.
class SampleFields : public hvn::FieldsRecord {
public:
    explicit SampleFields(const ZafAllocator* allocator) : name(allocator), values(allocator) {}

    std::uint64_t id = 0;
    hvn::String name;
    std::int64_t delta = 0;
    hvn::FixedBytes<4> tag;
    hvn::SequenceOF<unsigned long long> values;

protected:
    const hvn::FieldsType& Type() const override { return kType; }

private:
    static const hvn::FieldsType kType;
};

// A record of numbers alone (it takes no allocator) holding a nested record of several fields.
class SampleHeader : public hvn::FieldsRecord {
public:
    std::uint64_t first = 0;
    std::int64_t second = 0;

protected:
    const hvn::FieldsType& Type() const override { return kType; }

private:
    static const hvn::FieldsType kType;
};

class SampleNested : public hvn::FieldsRecord {
public:
    explicit SampleNested(const ZafAllocator* allocator) : headers(allocator) {}

    SampleHeader header;
    hvn::SequenceOF<SampleHeader> headers;
    bool flag = false;

protected:
    const hvn::FieldsType& Type() const override { return kType; }

private:
    static const hvn::FieldsType kType;
};

}  // namespace zaf_test
