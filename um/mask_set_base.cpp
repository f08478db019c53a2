/*
 * Cuts a section of zero-terminated texts into numbered masks and hands the normalised codes of
 * each to Register, which the derived format supplies. LoadWithLinks first takes one category
 * reference per record, so that references and masks share their numbers. ForEachMaskPair splits
 * codes into host and path patterns, with PathVariants adding the forms that cover what lies below
 * a path. BuildTextsAndSets belongs after the last load, since it packs the references present at
 * that moment.
 */
#include "um/mask_set_base.h"

#include <algorithm>
#include <cstring>

#include "um/error.h"
#include "um/match_codes.h"
#include "um/trace_message.h"

namespace um::db::mask {
namespace {

constexpr std::int32_t kMaskSlash = '/';
constexpr std::int32_t kMaskDot = '.';

// The path sequences that the codes after a mask's '/' register (none: the mask has no '/').
std::vector<MatchCodes> PathVariants(const MatchCodes* path)
{
    const MatchCodes any{AnySequence};
    if (path == nullptr || path->empty() || *path == MatchCodes{kMaskSlash} || *path == any)
        return {any};
    const MatchCodes& p = *path;
    const std::size_t n = p.size();
    if (n == 1)
        return {{p[0], kMaskSlash, AnySequence}, p};
    if (p[n - 1] == kMaskSlash) {
        if (p[n - 2] == AnySequence)
            return {p};
        MatchCodes q(p.begin(), p.end() - 1);
        MatchCodes withAny = q;
        withAny.push_back(kMaskSlash);
        withAny.push_back(AnySequence);
        return {withAny, q};
    }
    if (p == MatchCodes{kMaskSlash, AnySequence})
        return {p, {}};
    if (p[n - 1] == AnySequence && p[n - 2] == kMaskSlash) {
        MatchCodes cut(p.begin(), p.end() - 2);
        if (n >= 3 && p[n - 3] == AnySequence)
            return {cut};
        return {p, cut};
    }
    if (p[n - 1] == AnySequence)
        return {p};
    MatchCodes withAny = p;
    withAny.push_back(kMaskSlash);
    withAny.push_back(AnySequence);
    return {withAny, p};
}

}  // namespace

void NormalizeMaskCodes(MatchCodes& codes)
{
    std::size_t out = 0;
    // `out` never passes the read position, so the vector can be compacted while it is read.
    for (const std::int32_t code : codes) {
        if (out != 0 && codes[out - 1] == AnySequence) {
            if (code == AnySequence)
                continue;
            if (code == AnyChar) {
                codes[out - 1] = AnyChar;
                codes[out++] = AnySequence;
                continue;
            }
        }
        codes[out++] = code;
    }
    codes.resize(out);
}

void ForEachMaskPair(const MatchCodes& codes,
                     const std::function<void(const MatchCodes& host, const MatchCodes& path)>& pair)
{
    const auto slash = std::find(codes.begin(), codes.end(), kMaskSlash);
    MatchCodes host(codes.begin(), slash);
    MatchCodes bareHost;
    bool hasBareHost = false;
    // Shorter hosts stay whole: ".a" keeps its dot.
    if (host.size() >= 3) {
        if (host[0] == kMaskDot) {
            host.erase(host.begin());
        } else if (host[0] == AnySequence && host[1] == kMaskDot) {
            bareHost.assign(host.begin() + 2, host.end());
            hasBareHost = true;
        }
    }
    MatchCodes path;
    if (slash != codes.end())
        path.assign(slash + 1, codes.end());
    for (const MatchCodes& variant : PathVariants(slash != codes.end() ? &path : nullptr)) {
        pair(host, variant);
        if (hasBareHost)
            pair(bareHost, variant);
    }
}

void MaskSetBase::Load(const Section& section, const std::shared_ptr<InputStreamI>& stream)
{
    if (section.size == 0 || section.count == 0)
        return;
    const std::shared_ptr<InputStreamI> reading = stream;
    const std::vector<std::uint8_t> buffer = intl::ReadStreamRange(*reading, section.offset, section.size);
    const char* at = reinterpret_cast<const char*>(buffer.data());
    const char* const end = at + buffer.size();
    MatchCodes codes;
    for (std::uint32_t record = 0; record < section.count; ++record) {
        // A used-up buffer gives `end` and a record without its terminator gives null; both end
        // the load with an error.
        const char* const zero =
            at == end ? end : static_cast<const char*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
        if (zero == nullptr || zero == end) {
            TraceMessage line(GlobalTracer, Warning());
            line << "DB Load: Mask " << record << " is out of range!";
            line.Emit();
            throw Error(std::string(), Error::InvalidContent);
        }
        ToMatchCodes(at, zero, codes);
        NormalizeMaskCodes(codes);
        texts.insert(texts.end(), at, zero);
        // Must precede Register: the new entry makes maskCount() include this record, so the first
        // mask gets number 0. Empty records count too, which keeps later masks in step with
        // `links`.
        textEnds.push_back(static_cast<std::uint32_t>(texts.size()));
        Register(maskCount() - 1, codes);
        at = zero + 1;
    }
}

void MaskSetBase::LoadWithLinks(const Section& section, const std::shared_ptr<InputStreamI>& stream,
                                CWSIInputIteratorI& iterator)
{
    // The same test as in Load, so no reference is taken when no mask follows.
    if (section.size == 0 || section.count == 0)
        return;
    for (std::uint32_t i = 0; i < section.count; ++i) {
        links.push_back(iterator.Current());
        iterator.Next();
    }
    Load(section, stream);
}

void MaskSetBase::BuildTextsAndSets()
{
    texts.shrink_to_fit();
    textEnds.shrink_to_fit();
    categorySets = PackSetNumbers(links);
}

}  // namespace um::db::mask
