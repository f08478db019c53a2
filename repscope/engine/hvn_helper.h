// The per-check object of the reputation engine: collects the query texts that the request
// parsers add, writes them as one reputation request packet and reads the cloud's answer
// packet back into one verdict.
#pragma once

#include <cstdint>

#include "module_object_base.h"
#include "orx/basic_string.h"
#include "orx/iobject.h"
#include "orx/iservice_locator.h"
#include "orx/object.h"
#include "orx/vector.h"
#include "records/cc_packet.h"
#include "repscope/reputation_engine.h"

namespace repscope {

// Appends `length` bytes to the orx::vector_t<std::uint8_t> `target`: the byte writer of the
// packet encoders. The bytes written, or -1 when the vector could not grow.
std::int64_t AppendToByteVector(const void* bytes, std::uint64_t length, void* target);

namespace data {

// What a request parser sees of the request: it adds query texts.
class IHvnRequest : public orx::IObject {
public:
    static constexpr orx::iid_t interface_id = 0x68D5B16F;
    // A copy of the text up to its first zero byte becomes the next query.
    virtual orx::result_t Add(const orx::string8_t& text) = 0;

protected:
    ~IHvnRequest() = default;
};

class IHvnHelper : public IHvnRequest {
public:
    static constexpr orx::iid_t interface_id = 0x769ABB42;
    virtual orx::result_t SetApplicationInfo(const ApplicationInfo* info) = 0;
    // 01 00 00 FF and the request packet into *out (emptied first); with no query nothing is
    // written.
    virtual orx::result_t GetSerializedRequest(orx::vector_t<std::uint8_t>* out) = 0;
    // The verdict of an answer packet; an empty answer leaves *verdict as it is.
    virtual orx::result_t ExtractReputationVerdict(const orx::vector_t<std::uint8_t>& response,
                                                   std::int32_t* verdict) = 0;

protected:
    ~IHvnHelper() = default;
};

// The first bytes of every serialised request.
void WriteRequestPrefix(orx::vector_t<std::uint8_t>* out);

class HvnHelper : public IHvnHelper, public ModuleObjectBase {
public:
    using Interfaces = orx::InterfaceList<IHvnHelper, IHvnRequest>;
    using CreationPolicy = orx::LocatorObjectFactory;

    // A new helper with its request packet prepared, as IHvnHelper in *out.
    static orx::result_t Create(orx::IServiceLocator* locator, IHvnHelper** out) noexcept;

    orx::result_t Add(const orx::string8_t& text) override;
    orx::result_t SetApplicationInfo(const ApplicationInfo* info) override;
    orx::result_t GetSerializedRequest(orx::vector_t<std::uint8_t>* out) override;
    orx::result_t ExtractReputationVerdict(const orx::vector_t<std::uint8_t>& response,
                                           std::int32_t* verdict) override;

protected:
    explicit HvnHelper(orx::IServiceLocator* locator);
    ~HvnHelper() = default;

private:
    // The verdict of the answer's overall code (a ResponseAnswer alternative).
    orx::result_t ConvertResponseToVerdict(std::int32_t answer, std::int32_t* verdict) const;
    hvn::SequenceOF<hvn::String>& Requests() const;

    // Destroyed in the reverse order: the answer first.
    hvn::CC_Packet request_;
    hvn::CC_Packet response_;
    ApplicationInfo info_{};
};

}  // namespace data
}  // namespace repscope
