/*
 * Turns squeeze containers, given as a path or as a stream, into in-memory streams over their
 * content. OpenFile converts the path and lets LoadFile read and unsqueeze the file, while Unpack
 * and UnpackIfPacked share WithUnsqueezedInput and differ only in the callback that judges the
 * outcome. A successful call ends in CreateMemoryIO, which takes over the buffer, and the work up
 * to there runs inside CallGuarded, which turns exceptions into result codes.
 */
#include "crate_io_service.h"

#include "ZUtils/squeeze_format.h"
#include "memory_io.h"
#include "orx/basic_string.h"
#include "orx/exception_mapping.h"
#include "orx/generic_object_factory.h"
#include "orx/text_conversion.h"
#include "orx/trace_message.h"
#include "read_whole.h"
#include "unsqueeze.h"

namespace crateio {

namespace {

// Needs a non-null text that ends in a zero unit and returns the address of that unit, so for
// u"ab" the result is text + 2.
const char16_t* EndOfText(const char16_t* text)
{
    while (*text)
        ++text;
    return text;
}

}  // namespace

// Interface table, allocator, tracer, locator, second interface table, count.
#if defined(__i386__)
static_assert(sizeof(orx::Object<CrateIOService, orx::LocatorObjectFactory>) == 24);
#endif

orx::result_t CrateIOService::OpenFile(const char16_t* path, std::uint32_t mode, std::uint32_t,
                                       orx::IIO** out)
{
    if (!out)
        return orx::eInvalidArg;
    if (mode != kOpenForReading)
        return orx::eUnexpected;
    return orx::CallGuarded([&] {
        orx::string8_t local_path;
        // A null path leaves local_path empty and so meets the same refusal as an empty one.
        if (path) {
            // eInvalidArg for a character the locale cannot encode, eOutOfMemory.
            const orx::result_t converted =
                orx::text::Utf16ToLocal(path, EndOfText(path), local_path, 0);
            if (orx::Failed(converted))
                return converted;
        }
        if (local_path.empty())
            return orx::eInvalidArg;
        ByteVector content;
        // LoadFile reports its failures as sFalse, which a test with Failed would let through, so
        // the result is compared with sOk.
        if (LoadFile(local_path.c_str(), content, GetTracer()) != orx::sOk || content.empty())
            return orx::eUnspecifiedError;
        return CreateMemoryIO(GetServiceLocator(), content, out);
    });
}

orx::result_t CrateIOService::OpenFileForwarded(const char16_t* path, std::uint32_t mode,
                                                std::uint32_t reserved, orx::IIO** out)
{
    ICrateIO* self = this;
    return self->OpenFile(path, mode, reserved, out);
}

template <class Finish>
orx::result_t CrateIOService::WithUnsqueezedInput(orx::IIO* in, orx::IIO** out, Finish finish)
{
    if (!in || !out)
        return orx::eInvalidArg;
    return orx::CallGuarded([&] {
        ByteVector raw;
        const orx::result_t read = ReadWholeIO(in, raw);
        if (orx::Failed(read))
            return read;
        ByteVector content;
        // A failed unsqueeze does not end the operation here: finish still gets the raw bytes,
        // which UnpackIfPacked may hand on.
        const bool unpacked = Unsqueeze(raw, content, GetTracer()) == orx::sOk;
        return finish(raw, content, unpacked);
    });
}

orx::result_t CrateIOService::UnpackIfPacked(orx::IIO* in, orx::IIO** out)
{
    return WithUnsqueezedInput(in, out, [&](ByteVector& raw, ByteVector& content, bool unpacked) {
        if (unpacked)
            return content.empty() ? orx::eUnspecifiedError
                                   : CreateMemoryIO(GetServiceLocator(), content, out);
        if (raw.empty())
            return orx::eUnspecifiedError;
        // Only an input that is no container at all is handed on as it is: a damaged container
        // must not reach the readers as if it were their data.
        if (zaf_sqz::HasSqueezeMagic(raw.data(), raw.size())) {
            ORX_TRACE(GetTracer(), orx::kTraceError) << "crtio\tInput IO is corrupted";
            return orx::eUnspecifiedError;
        }
        // sFalse replaces the sOk of a made stream, so the caller can tell the input's own bytes
        // from unpacked content.
        const orx::result_t made = CreateMemoryIO(GetServiceLocator(), raw, out);
        return orx::Failed(made) ? made : orx::sFalse;
    });
}

orx::result_t CrateIOService::Unpack(orx::IIO* in, orx::IIO** out)
{
    return WithUnsqueezedInput(in, out, [&](ByteVector&, ByteVector& content, bool unpacked) {
        // Empty content is accepted here, while UnpackIfPacked refuses it.
        return unpacked ? CreateMemoryIO(GetServiceLocator(), content, out)
                        : orx::eUnspecifiedError;
    });
}

orx::result_t CrateIOGetObjectFactory(orx::IServiceLocator* locator, orx::clsid_t class_id,
                                      orx::IObjectFactory** out) noexcept
{
    return orx::GetObjectFactoryForClass<CrateIOService>(kCrateIOServiceClassId, locator,
                                                         class_id, out);
}

}  // namespace crateio
