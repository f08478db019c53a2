// The queries of a serialised reputation request, read back as the cloud would read them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ZUtils/zaf_allocator.h"
#include "records/cc_packet.h"

namespace repscope_test {

// The queries of `request` into *queries: 01 00 00 FF and one whole reputation-request packet,
// nothing after it. False for a request of another form.
inline bool DecodeQueries(const std::vector<std::uint8_t>& request, std::vector<std::string>* queries)
{
    static constexpr std::uint8_t kPrefix[] = {0x01, 0x00, 0x00, 0xFF};
    if (request.size() < sizeof kPrefix || !std::equal(kPrefix, kPrefix + sizeof kPrefix, request.begin()))
        return false;
    hvn::CC_Packet packet(get_default_allocator());
    const hvn::CodeResult decoded = packet.Decode(request.data() + 4, request.size() - 4);
    if (!decoded.done() || decoded.count != request.size() - 4 || !packet.reputation_request() ||
        !packet.reputation_request()->p_Requests())
        return false;
    queries->clear();
    for (const hvn::String& query : *packet.reputation_request()->p_Requests())
        queries->emplace_back(query.c_str(), static_cast<std::size_t>(query.length()));
    return true;
}

}  // namespace repscope_test
