// libcrateio as a host meets it: opened by its file name with dlopen, used only through its two
// exports and the interfaces they hand out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <future>
#include <ostream>
#include <string>

#include "crateio/icrate_io.h"
#include "orx/iallocator.h"
#include "orx/iobject_factory.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx_test/gate.h"
#include "orx_test/loaded_module.h"
#include "orx_test/memory_stream.h"
#include "orx_test/temp_folder.h"
#include "squeeze_fixture.h"
#include "test_paths.h"

namespace {

using crateio::ICrateIO;
using crateio::ICrateUnpacker;
using crateio_test::Bytes;
using crateio_test::BytesOf;
using crateio_test::TextOf;
using orx::objptr_t;

// Written out as a number and not taken from kCrateIOServiceClassId, so that a change of the
// constant in the header makes these tests fail.
constexpr orx::clsid_t kClassId = 0xF8A6F064;

// Names the module file and the class for the base fixture, whose locator, allocator, tracer,
// Factory and Create the tests below use.
class CrateIOModuleTest : public orx_test::ModuleTest {
protected:
    CrateIOModuleTest() : ModuleTest(test_paths::kCrateioModule, kClassId) {}

    // The whole content of a returned stream, read as the engines read it.
    static std::string Content(orx::IIO* stream)
    {
        // Rewinding first makes the result independent of where earlier calls left the position.
        EXPECT_EQ(stream->Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
        std::uint64_t size = 0;
        EXPECT_EQ(stream->GetSize(&size), orx::sOk);
        std::string bytes(static_cast<std::size_t>(size), '\0');
        // A Read of 0 bytes gives eUnspecifiedError, so empty content has to return before the sOk
        // expectation below.
        if (size == 0)
            return bytes;
        std::uint32_t read = 0;
        // One Read must deliver everything: the stream has all its bytes in memory, and a short
        // read would show in the count.
        EXPECT_EQ(stream->Read(bytes.data(), static_cast<std::uint32_t>(size), &read), orx::sOk);
        EXPECT_EQ(read, size);
        return bytes;
    }
};

// A class id the module does not know gives eNotImplemented and a nulled out pointer, and leaves
// nothing behind that would keep the module loaded.
TEST_F(CrateIOModuleTest, ServesOnlyItsClass)
{
    // An address that is neither null nor a factory, used only for comparison: it shows that the
    // failing call really writes null.
    auto* sentinel = reinterpret_cast<orx::IObjectFactory*>(&locator);
    orx::IObjectFactory* out = sentinel;
    EXPECT_EQ(module.GetObjectFactory(&locator, 0x12345678, &out), orx::eNotImplemented);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(module.CanUnload(), 0);

    objptr_t<orx::IObjectFactory> factory = Factory();
    ASSERT_TRUE(factory);
    // CanUnload gives 1 while an object of the module is held and 0 when none is, so a live
    // factory alone is enough to keep the module.
    EXPECT_EQ(module.CanUnload(), 1);
    void* again = nullptr;
    // Interface id 0 asks for the base object, which here has the same address as the factory
    // itself.
    ASSERT_EQ(factory->QueryInterface(0, &again), orx::sOk);
    EXPECT_EQ(again, factory.get());
    // QueryInterface added a reference. Without this release the factory would outlive the reset
    // below and CanUnload would stay at 1.
    static_cast<orx::IObject*>(again)->Release();
    EXPECT_EQ(factory->QueryInterface(ICrateIO::interface_id, &again), orx::eNoInterface);
    EXPECT_EQ(again, nullptr);
    factory.reset();
    EXPECT_EQ(module.CanUnload(), 0);
}

// Either interface can be asked for at creation, and each leads to the other on the same object.
TEST_F(CrateIOModuleTest, CreatesTheServiceUnderBothInterfaces)
{
    objptr_t<ICrateUnpacker> unpacker = Create<ICrateUnpacker>();
    ASSERT_TRUE(unpacker);
    objptr_t<ICrateIO> service;
    ASSERT_EQ(unpacker->QueryInterface(ICrateIO::interface_id,
                                       reinterpret_cast<void**>(service.Ref())),
              orx::sOk);
    void* primary = nullptr;
    ASSERT_EQ(unpacker->QueryInterface(0, &primary), orx::sOk);
    // The base object is reached through ICrateIO, the first in the service's interface list, even
    // when the question is put to ICrateUnpacker.
    EXPECT_EQ(primary, service.get());
    static_cast<orx::IObject*>(primary)->Release();
    // Starts as a non-null value, so that the null expected after the refusal must have been
    // written by the call.
    void* other = &other;
    EXPECT_EQ(service->QueryInterface(orx::IIO::interface_id, &other), orx::eNoInterface);
    EXPECT_EQ(other, nullptr);

    // One count for the whole object.
    EXPECT_EQ(unpacker->AddRef(), 3u);
    // The two smart pointers hold one reference each, as that of primary was given back. AddRef
    // through one interface makes 3 and Release through the other goes back to 2, which two
    // separate counts could not give.
    EXPECT_EQ(service->Release(), 2u);
}

// The factory call fails on the interface id, and the memory taken for the object must be back
// with the allocator afterwards.
TEST_F(CrateIOModuleTest, AnUnknownInterfaceUndoesTheCreation)
{
    objptr_t<orx::IObjectFactory> factory = Factory();
    ASSERT_TRUE(factory);
    void* out = &out;
    EXPECT_EQ(factory->CreateInstance(&locator, 0x12345, &out), orx::eNoInterface);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(allocator.live_blocks(), 0u);
    // Has to go before the last check, since the factory itself keeps the module in use.
    factory.reset();
    EXPECT_EQ(module.CanUnload(), 0);
}

// The locator's own error comes back from CreateInstance when the allocator or the tracer cannot
// be had.
TEST_F(CrateIOModuleTest, CreationWithoutItsServicesFails)
{
    struct {
        orx::iid_t missing;
        // Whether memory was drawn before the failure: the allocator is needed to get any, while a
        // missing tracer is noticed only after the allocation.
        bool allocator_touched;
    } const table[] = {{orx::IAllocator::service_id, false}, {orx::ITracer::service_id, true}};
    // The allocator is shared by the rows and its count is still above 0 after a failed creation,
    // so the row that expects no allocation has to come first.
    for (const auto& row : table) {
        orx_test::ScriptableLocator partial;
        partial.Provide(orx::IAllocator::service_id, &allocator);
        partial.Provide(orx::ITracer::service_id, &tracer);
        // Both services are provided first and one is then made to fail, so each row differs from
        // a working locator in a single service.
        partial.Fail(row.missing, orx::eNotFound);
        objptr_t<orx::IObjectFactory> factory = Factory();
        void* out = &out;
        EXPECT_EQ(factory->CreateInstance(&partial, ICrateIO::interface_id, &out), orx::eNotFound);
        // Here out keeps its old value, unlike the refusal of an unknown interface, which sets it
        // to null.
        EXPECT_EQ(out, &out);
        EXPECT_EQ(allocator.allocs() > 0, row.allocator_touched);
        // A failed creation must not keep a reference to the locator, which is a local of this
        // loop.
        EXPECT_EQ(partial.refs(), 0u);
    }
    EXPECT_TRUE(tracer.lines().empty());
}

// The returned stream is an object of the module in its own right, so its code must stay loaded
// until the stream is released, even with the service gone.
TEST_F(CrateIOModuleTest, AStreamKeepsTheModuleInUseAfterTheService)
{
    objptr_t<ICrateIO> service = Create<ICrateIO>();
    ASSERT_TRUE(service);
    orx_test::MemoryStream input(TextOf(crateio_test::ContainerOf(BytesOf("database"))));
    objptr_t<orx::IIO> stream;
    ASSERT_EQ(service->UnpackIfPacked(&input, stream.Ref()), orx::sOk);
    service.reset();
    EXPECT_EQ(module.CanUnload(), 1);
    // Reading after the service is released shows that the stream owns its bytes and needs nothing
    // from its maker.
    EXPECT_EQ(Content(stream.get()), "database");
    stream.reset();
    EXPECT_EQ(module.CanUnload(), 0);
    // The input is a local object, so neither the service nor the stream may have kept a reference
    // to it.
    EXPECT_EQ(input.refs(), 0u);
}

// One call of the service: its result, the content of the stream it returned (when it
// returns one) and its trace lines, as "<level> <text>".
struct ServiceCase {
    // Becomes the last part of the test's name, where gtest accepts only letters, digits and
    // underscores.
    const char* name;
    // Makes the call on a given service, with a fresh folder for files, and passes the out pointer
    // on unless the row is about a null one.
    std::function<orx::result_t(ICrateIO*, const orx_test::TempFolder&, orx::IIO**)> call;
    orx::result_t result;
    bool has_stream;
    // Compared only when has_stream is set; the other rows leave it empty.
    std::string content;
    // The complete list in order, so a line too many fails the row just as a missing one does.
    std::vector<std::string> traces;
};

// gtest finds this by argument-dependent lookup and prints the row's name in messages instead of
// the bytes of the struct.
void PrintTo(const ServiceCase& c, std::ostream* os) { *os << c.name; }

class CrateIOServiceResults : public CrateIOModuleTest,
                              public ::testing::WithParamInterface<ServiceCase> {};

// Checks one row in three steps: the result code, then the out pointer with its stream, then the
// trace lines.
TEST_P(CrateIOServiceResults, GivesItsResultStreamAndTraces)
{
    const ServiceCase& c = GetParam();
    objptr_t<ICrateIO> service = Create<ICrateIO>();
    ASSERT_TRUE(service);
    orx_test::TempFolder folder;
    // The folder's address serves as a marker that is compared but never used as a stream.
    auto* sentinel = reinterpret_cast<orx::IIO*>(&folder);
    orx::IIO* out = sentinel;
    EXPECT_EQ(c.call(service.get(), folder, &out), c.result);
    if (c.has_stream) {
        // These two stop the test on failure, because Content would otherwise call through a
        // pointer that is no stream.
        ASSERT_NE(out, sentinel);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Content(out), c.content);
        // The pointer is a plain one, so the reference that came with the stream is given back by
        // hand.
        out->Release();
    } else {
        EXPECT_EQ(out, sentinel) << "out is written only with a stream";
    }
    std::vector<std::string> traces;
    for (const orx_test::TracedLine& line : tracer.lines())
        traces.push_back(std::to_string(line.level) + " " + line.text);
    EXPECT_EQ(traces, c.traces);
}

// Widens each char to one unit, which is a correct conversion for ASCII only.
std::u16string Utf16(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

// OpenFile (or its forwarding twin) on a file holding `bytes`.
template <bool kForwarded = false>
auto OpenFileHolding(Bytes bytes)
{
    // The bytes are copied into the lambda because the row is built long before the test calls it,
    // when the argument is gone.
    return [bytes](ICrateIO* s, const orx_test::TempFolder& folder, orx::IIO** out) {
        // WriteFile's result is the path of the written file, which goes straight into the call.
        const std::u16string path = Utf16(crateio_test::WriteFile(folder.File("base.sqz"), bytes));
        return kForwarded ? s->OpenFileForwarded(path.c_str(), 1, 0, out)
                          : s->OpenFile(path.c_str(), 1, 0, out);
    };
}

enum class Operation { kUnpackIfPacked, kUnpack };

// An operation on a stream holding `bytes` (reporting `size` when given).
auto OnStream(Operation operation, Bytes bytes, std::uint64_t size = 0)
{
    // Captures by value, as the lambda outlives the arguments of OnStream.
    return [=](ICrateIO* s, const orx_test::TempFolder&, orx::IIO** out) {
        orx_test::MemoryStream input(TextOf(bytes));
        // 0 stands for the true size, so a row cannot use this parameter to report a size of 0.
        if (size)
            input.ReportSize(size);
        const orx::result_t result = operation == Operation::kUnpack
                                         ? s->Unpack(&input, out)
                                         : s->UnpackIfPacked(&input, out);
        // The stream is destroyed when the lambda returns, so a reference still held at this point
        // would dangle.
        EXPECT_EQ(input.refs(), 0u);
        return result;
    };
}

// Adds bytes behind the end of a container, to show that trailing data does not disturb the
// unpacking.
Bytes WithTail(Bytes bytes, std::size_t tail)
{
    bytes.insert(bytes.end(), tail, 0xA5);
    return bytes;
}

Bytes WrongCrc(Bytes container)
{
    // One more than the CRC of the packed bytes can never match it, and the rest of the header
    // stays as it was. The input is thus still recognised as a container, but a damaged one.
    crateio_test::PutLe32(container, crateio_test::kCrcAt, crateio_test::PackedCrc(container) + 1);
    return container;
}

// One container with content and one without: Unpack accepts both, while OpenFile and
// UnpackIfPacked refuse the empty one.
const Bytes kBase = crateio_test::ContainerOf(BytesOf("phishing masks"), "masks.db");
const Bytes kEmptyBase = crateio_test::ContainerOf({}, "empty.db");
const std::string kMissing = "500 crtio\tfailed to open via fopen file ";

// The rows with a size of 4 GiB or more expect no trace line. Cut to 32 bits, 4 GiB + 1 would
// become 1, and the container reader would then complain about a short input, so the empty list
// shows that the full 64-bit size was checked.
INSTANTIATE_TEST_SUITE_P(
    Table, CrateIOServiceResults,
    ::testing::Values(
        ServiceCase{"open_null_out_before_mode",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO**) {
                        // Both out and mode are wrong here, so the result tells which of the two
                        // is checked first.
                        return s->OpenFile(u"x", 0, 0, nullptr);
                    },
                    orx::eInvalidArg, false, "", {}},
        ServiceCase{"open_mode_0",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO** out) {
                        // No trace line is expected although there is no such file to read: the
                        // mode is refused before the path is touched.
                        return s->OpenFile(u"x", 0, 0, out);
                    },
                    orx::eUnexpected, false, "", {}},
        ServiceCase{"open_empty_path",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO** out) {
                        return s->OpenFile(u"", 1, 0, out);
                    },
                    orx::eInvalidArg, false, "", {}},
        ServiceCase{"open_null_path",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO** out) {
                        return s->OpenFile(nullptr, 1, 0, out);
                    },
                    orx::eInvalidArg, false, "", {}},
        // The tests run in the C locale, which has no form for an accented letter.
        ServiceCase{"open_path_the_locale_cannot_encode",
                    [](ICrateIO* s, const orx_test::TempFolder& folder, orx::IIO** out) {
                        // The conversion fails before anything is opened, which is why no warning
                        // about a missing file is expected.
                        const std::u16string path = folder.Utf16() + u"/\u00e9t\u00e9.sqz";
                        return s->OpenFile(path.c_str(), 1, 0, out);
                    },
                    orx::eInvalidArg, false, "", {}},
        ServiceCase{"open_container", OpenFileHolding(kBase), orx::sOk, true, "phishing masks",
                    {}},
        ServiceCase{"open_forwarded", OpenFileHolding<true>(WithTail(kBase, 3)), orx::sOk, true,
                    "phishing masks", {}},
        ServiceCase{"open_not_a_container", OpenFileHolding(BytesOf("plain text, not packed at all")),
                    orx::eUnspecifiedError, false, "",
                    {"300 crtio\tSqueezed file's signature is wrong"}},
        ServiceCase{"open_empty_content", OpenFileHolding(kEmptyBase), orx::eUnspecifiedError,
                    false, "", {}},
        ServiceCase{"open_path_up_to_its_first_zero_unit",
                    [](ICrateIO* s, const orx_test::TempFolder& folder, orx::IIO** out) {
                        // The string carries a zero unit and more text behind it. Only the part
                        // before the zero names a file that exists, so success proves that the
                        // rest is not read.
                        const std::u16string path =
                            Utf16(crateio_test::WriteFile(folder.File("base.sqz"), kBase)) + u'\0' + u"/ignored";
                        return s->OpenFile(path.c_str(), 1, 0, out);
                    },
                    orx::sOk, true, "phishing masks", {}},
        ServiceCase{"unpack_if_packed_container", OnStream(Operation::kUnpackIfPacked, kBase),
                    orx::sOk, true, "phishing masks", {}},
        ServiceCase{"unpack_if_packed_ten_plain_bytes",
                    OnStream(Operation::kUnpackIfPacked, BytesOf("0123456789")), orx::sFalse,
                    true, "0123456789", {"300 crtio\tSize of a file is less than required"}},
        ServiceCase{"unpack_if_packed_plain_text",
                    OnStream(Operation::kUnpackIfPacked,
                             BytesOf("# plain rules, as the engines read them")),
                    orx::sFalse, true, "# plain rules, as the engines read them",
                    {"300 crtio\tSqueezed file's signature is wrong"}},
        ServiceCase{"unpack_if_packed_empty", OnStream(Operation::kUnpackIfPacked, {}),
                    orx::eUnspecifiedError, false, "",
                    {"300 crtio\tSize of a file is less than required"}},
        ServiceCase{"unpack_if_packed_empty_content",
                    OnStream(Operation::kUnpackIfPacked, kEmptyBase), orx::eUnspecifiedError,
                    false, "", {}},
        // A damaged container is refused, not handed on as plain data.
        ServiceCase{"unpack_if_packed_wrong_crc_with_tail",
                    OnStream(Operation::kUnpackIfPacked, WithTail(WrongCrc(kBase), 5)),
                    orx::eUnspecifiedError, false, "",
                    {"300 crtio\tCRC check failed", "300 crtio\tInput IO is corrupted"}},
        ServiceCase{"unpack_if_packed_version_2",
                    OnStream(Operation::kUnpackIfPacked,
                             [] {
                                 // Works on a copy, since the other rows need kBase as it is. The
                                 // magic is kept, so UnpackIfPacked reports corruption and does
                                 // not hand the bytes on.
                                 Bytes b = kBase;
                                 crateio_test::PutLe32(b, crateio_test::kVersionAt, 2);
                                 return b;
                             }()),
                    orx::eUnspecifiedError, false, "",
                    {"300 crtio\tFile has been squeezed by not supported version of squeeze",
                     "300 crtio\tInput IO is corrupted"}},
        ServiceCase{"unpack_if_packed_size_4_gib",
                    OnStream(Operation::kUnpackIfPacked, kBase, std::uint64_t{1} << 32),
                    orx::eUnspecifiedError, false, "", {}},
        ServiceCase{"unpack_if_packed_size_fails",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO** out) {
                        orx_test::MemoryStream input("x");
                        // GetSize is the first call made on the input, and its error code must
                        // come back unchanged, with nothing unsqueezed or traced.
                        input.FailGetSize(orx::eAccessDenied);
                        return s->UnpackIfPacked(&input, out);
                    },
                    orx::eAccessDenied, false, "", {}},
        ServiceCase{"unpack_if_packed_null_in",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO** out) {
                        return s->UnpackIfPacked(nullptr, out);
                    },
                    orx::eInvalidArg, false, "", {}},
        ServiceCase{"unpack_if_packed_null_out",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO**) {
                        // The input is a valid stream, so that only the null out can be the cause
                        // of the refusal.
                        orx_test::MemoryStream input("x");
                        return s->UnpackIfPacked(&input, nullptr);
                    },
                    orx::eInvalidArg, false, "", {}},
        ServiceCase{"unpack_container_with_tail", OnStream(Operation::kUnpack, WithTail(kBase, 9)),
                    orx::sOk, true, "phishing masks", {}},
        ServiceCase{"unpack_empty_content", OnStream(Operation::kUnpack, kEmptyBase), orx::sOk,
                    true, "", {}},
        ServiceCase{"unpack_plain_bytes", OnStream(Operation::kUnpack, BytesOf("0123456789")),
                    orx::eUnspecifiedError, false, "",
                    {"300 crtio\tSize of a file is less than required"}},
        ServiceCase{"unpack_wrong_crc", OnStream(Operation::kUnpack, WrongCrc(kBase)),
                    orx::eUnspecifiedError, false, "", {"300 crtio\tCRC check failed"}},
        ServiceCase{"unpack_size_beyond_4_gib",
                    OnStream(Operation::kUnpack, kBase, (std::uint64_t{1} << 32) + 1),
                    orx::eUnspecifiedError, false, "", {}},
        ServiceCase{"unpack_null_in",
                    [](ICrateIO* s, const orx_test::TempFolder&, orx::IIO** out) {
                        return s->Unpack(nullptr, out);
                    },
                    orx::eInvalidArg, false, "", {}}),
    [](const ::testing::TestParamInfo<ServiceCase>& info) { return std::string(info.param.name); });

// The caller sees just a general error, so the warning is the one place that names the file.
TEST_F(CrateIOModuleTest, AMissingFileIsAWarningWithItsPath)
{
    objptr_t<ICrateIO> service = Create<ICrateIO>();
    orx_test::TempFolder folder;
    // File only gives a path inside the fresh folder; nothing is created there.
    const std::string path = folder.File("missing.sqz");
    objptr_t<orx::IIO> stream;
    EXPECT_EQ(service->OpenFile(Utf16(path).c_str(), 1, 0, stream.Ref()), orx::eUnspecifiedError);
    EXPECT_FALSE(stream);
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    // Stops the test when there is no line, as the checks below read the first one.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceWarning);
    EXPECT_EQ(lines[0].text, "crtio\tfailed to open via fopen file " + path);
}

// A database is a regular file: a pipe that nobody writes, a device without end and a folder
// are refused at once, as a file that cannot be opened.
TEST_F(CrateIOModuleTest, OnlyARegularFileIsOpened)
{
    objptr_t<ICrateIO> service = Create<ICrateIO>();
    orx_test::TempFolder folder;
    const std::string fifo = folder.File("base.fifo");
    // Nobody opens the other end, so an open for reading without O_NONBLOCK would wait here
    // forever.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string subfolder = folder.File("base.dir");
    ASSERT_EQ(::mkdir(subfolder.c_str(), 0700), 0);
    for (const std::string& path : {fifo, std::string("/dev/zero"), subfolder}) {
        SCOPED_TRACE(path);
        // The tracer is shared by the three paths, and each must leave exactly one line of its
        // own.
        tracer.clear();
        objptr_t<orx::IIO> stream;
        // Runs on a thread of its own, so that an open that blocks is reported as a failure and
        // does not hang the test program.
        auto opened = std::async(std::launch::async, [&] {
            return service->OpenFile(Utf16(path).c_str(), 1, 0, stream.Ref());
        });
        if (opened.wait_for(orx_test::kGenerousWait) != std::future_status::ready) {
            ADD_FAILURE() << "the open did not return";
            // A writer that goes at once ends the reader's wait.
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
        }
        // Waits for the thread to end, so the stream and the trace lines are read only after the
        // call is done with them.
        EXPECT_EQ(opened.get(), orx::eUnspecifiedError);
        EXPECT_FALSE(stream);
        const std::vector<orx_test::TracedLine> lines = tracer.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].level, orx::kTraceWarning);
        // The text is that of a missing file even where the open itself succeeds, because a
        // descriptor of the wrong kind is closed and counts as not opened.
        EXPECT_EQ(lines[0].text, "crtio\tfailed to open via fopen file " + path);
    }
}

// With tracing off, a damaged container and plain bytes must still be told apart by their result
// codes.
TEST_F(CrateIOModuleTest, ResultsDoNotDependOnTheTraceLevel)
{
    tracer.SetLevel(orx::kTraceNone);
    objptr_t<ICrateIO> service = Create<ICrateIO>();
    orx_test::MemoryStream damaged(TextOf(WrongCrc(kBase)));
    orx::IIO* out = nullptr;
    EXPECT_EQ(service->UnpackIfPacked(&damaged, &out), orx::eUnspecifiedError);
    orx_test::MemoryStream plain("0123456789");
    objptr_t<orx::IIO> stream;
    // Ten bytes without the container's magic are handed on as they are, hence sFalse and a
    // stream.
    EXPECT_EQ(service->UnpackIfPacked(&plain, stream.Ref()), orx::sFalse);
    EXPECT_TRUE(tracer.lines().empty());
}

// Each call must give a stream with its own buffer and its own position.
TEST_F(CrateIOModuleTest, StreamsOverOneContainerAreIndependent)
{
    objptr_t<ICrateIO> service = Create<ICrateIO>();
    orx_test::MemoryStream input(TextOf(kBase));
    objptr_t<orx::IIO> first;
    ASSERT_EQ(service->UnpackIfPacked(&input, first.Ref()), orx::sOk);
    // The input is read from its current position, which the first call has moved to the end, so
    // it must be rewound for the second.
    ASSERT_EQ(input.Seek(orx::kSeekFromStart, 0, nullptr), orx::sOk);
    objptr_t<orx::IIO> second;
    ASSERT_EQ(service->UnpackIfPacked(&input, second.Ref()), orx::sOk);
    // Moves the first stream to its end. With a shared position the second one would then fail to
    // read, yet it still delivers the first byte of "phishing masks".
    ASSERT_EQ(first->Seek(orx::kSeekFromEnd, 0, nullptr), orx::sOk);
    char byte = 0;
    std::uint32_t read = 0;
    EXPECT_EQ(second->Read(&byte, 1, &read), orx::sOk);
    EXPECT_EQ(byte, 'p');
}

TEST_F(CrateIOModuleTest, AStreamTheAllocatorCannotHoldIsOutOfMemory)
{
    objptr_t<ICrateIO> service = Create<ICrateIO>();
    // Set after the service exists, so the failure hits the object of the returned stream and not
    // the service.
    allocator.FailAllocAt(1);
    orx_test::MemoryStream input(TextOf(kBase));
    orx::IIO* out = nullptr;
    EXPECT_EQ(service->UnpackIfPacked(&input, &out), orx::eOutOfMemory);
    EXPECT_EQ(out, nullptr);
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceError);
    // A starts-with check: rfind with position 0 can match only at the beginning, and the text
    // after the prefix is left open.
    EXPECT_EQ(lines[0].text.rfind("Exception during object construction: ", 0), 0u);
}

}  // namespace
