/*
 * Checks three ways of loading bytes into a vector: a whole stream, the rest of an open file, and
 * a container file given by path that is unpacked on the way. The stream tests use a scripted
 * stream to force failures, plus one real memory stream. The file tests write into a temporary
 * folder and compare both the result and the traced lines, since a missing file and an empty one
 * return the same result.
 */
#include "read_whole.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "memory_io.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/counting_allocator.h"
#include "orx_test/heap_failures.h"
#include "orx_test/memory_stream.h"
#include "orx_test/scriptable_locator.h"
#include "orx_test/temp_folder.h"
#include "squeeze_fixture.h"

namespace {

using crateio::ByteVector;
using crateio_test::Bytes;
using crateio_test::BytesOf;

std::string TextIn(const ByteVector& vector)
{
    return std::string(vector.begin(), vector.end());
}

TEST(ReadWholeIO, ReadsTheStreamFromItsPosition)
{
    orx_test::MemoryStream stream("0123456789");
    ByteVector data;
    // Bytes already in the vector must be replaced, so the three 'x' may not appear in the result.
    data.append(std::size_t{3}, std::uint8_t{'x'});
    EXPECT_EQ(crateio::ReadWholeIO(&stream, data), orx::sOk);
    EXPECT_EQ(TextIn(data), "0123456789");
}

TEST(ReadWholeIO, FailuresOfTheStream)
{
    // The stream holds ten bytes. Sizes must be judged at full width: cut to 32 bits, 2^32 would
    // look like an empty stream and 2^32 + 10 like the correct size, and both would wrongly
    // succeed. A read that brings fewer bytes than the size is an error too.
    struct {
        const char* name;
        void (*arrange)(orx_test::MemoryStream&);
        orx::result_t result;
    } const table[] = {
        {"size_fails", [](orx_test::MemoryStream& s) { s.FailGetSize(orx::eAccessDenied); },
         orx::eAccessDenied},
        {"read_fails", [](orx_test::MemoryStream& s) { s.FailRead(orx::eMediaError); },
         orx::eMediaError},
        {"short_read", [](orx_test::MemoryStream& s) { s.LimitReadChunk(4); },
         orx::eUnspecifiedError},
        {"size_larger_than_the_bytes", [](orx_test::MemoryStream& s) { s.ReportSize(20); },
         orx::eUnspecifiedError},
        {"size_4_gib", [](orx_test::MemoryStream& s) { s.ReportSize(std::uint64_t{1} << 32); },
         orx::eUnspecifiedError},
        {"size_beyond_4_gib",
         [](orx_test::MemoryStream& s) { s.ReportSize((std::uint64_t{1} << 32) + 10); },
         orx::eUnspecifiedError},
    };
    for (const auto& row : table) {
        orx_test::MemoryStream stream("0123456789");
        row.arrange(stream);
        ByteVector data;
        EXPECT_EQ(crateio::ReadWholeIO(&stream, data), row.result) << row.name;
    }
}

TEST(ReadWholeIO, FailsAtTheEndOfAMemoryStream)
{
    // The services are declared before the stream, so they are destroyed after it has released
    // them.
    orx_test::CountingAllocator allocator;
    orx_test::CapturingTracer tracer;
    orx_test::ScriptableLocator locator;
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
    ByteVector bytes;
    bytes.append(std::size_t{100}, std::uint8_t{7});
    orx::objptr_t<orx::IIO> stream;
    ASSERT_EQ(crateio::CreateMemoryIO(&locator, bytes, stream.Ref()), orx::sOk);
    ASSERT_EQ(stream->Seek(orx::kSeekFromStart, 100, nullptr), orx::sOk);
    ByteVector data;
    // The stream still reports 100 bytes but has none left to read. The failure shows that the
    // position is not rewound and that the full size is expected, not the remainder.
    EXPECT_EQ(crateio::ReadWholeIO(stream.get(), data), orx::eUnspecifiedError);
}

TEST(ReadWholeIO, AnEmptyStreamIsNoBytes)
{
    orx_test::MemoryStream stream("");
    ByteVector data;
    data.append(std::size_t{2}, std::uint8_t{1});
    EXPECT_EQ(crateio::ReadWholeIO(&stream, data), orx::sOk);
    EXPECT_TRUE(data.empty());
    // A size of 0 must skip the read altogether, because a stream may refuse a read of nothing, as
    // the one from CreateMemoryIO does.
    EXPECT_EQ(stream.reads(), 0);
}

TEST(ReadWholeIO, RunningOutOfMemoryIsAResult)
{
    orx_test::MemoryStream stream("0123456789");
    ByteVector data;
    // Armed just before the call, so that no allocation made while setting up the stream uses up
    // the failure.
    orx_test::FailNextMalloc();
    EXPECT_EQ(crateio::ReadWholeIO(&stream, data), orx::eOutOfMemory);
}

class LoadFileTest : public ::testing::Test {
protected:
    std::string Write(const std::string& name, const Bytes& bytes)
    {
        // The path comes back from the write, so a test can pass it straight to LoadFile.
        return crateio_test::WriteFile(folder.File(name), bytes);
    }

    orx_test::TempFolder folder;
    orx_test::CapturingTracer tracer;
};

TEST_F(LoadFileTest, UnpacksAContainerFile)
{
    // Bigger than one read chunk, so the file comes in several.
    const Bytes content = crateio_test::PseudoRandomBytes(70000, 21);
    const std::string path = Write("base.sqz", crateio_test::ContainerOf(content));
    ByteVector unpacked;
    EXPECT_EQ(crateio::LoadFile(path.c_str(), unpacked, &tracer), orx::sOk);
    EXPECT_EQ(Bytes(unpacked.begin(), unpacked.end()), content);
    // A successful load must stay silent, so that any traced line points to a problem.
    EXPECT_TRUE(tracer.lines().empty());
}

TEST_F(LoadFileTest, AMissingFileIsTracedAsAWarning)
{
    const std::string path = folder.File("missing.sqz");
    ByteVector unpacked;
    // The result is sFalse and not an error code, so a caller has to compare with sOk to know that
    // the bytes were loaded.
    EXPECT_EQ(crateio::LoadFile(path.c_str(), unpacked, &tracer), orx::sFalse);
    const std::vector<orx_test::TracedLine> lines = tracer.lines();
    // This has to stop the test on a mismatch, since the next lines index the first element.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, orx::kTraceWarning);
    EXPECT_EQ(lines[0].text, "crtio\tfailed to open via fopen file " + path);
    // Without a tracer only the result tells.
    EXPECT_EQ(crateio::LoadFile(path.c_str(), unpacked, nullptr), orx::sFalse);
}

TEST_F(LoadFileTest, AnEmptyFileIsNoContainer)
{
    const std::string path = Write("empty.sqz", {});
    ByteVector unpacked;
    // The result is the same as for a missing file; only the traced text tells the two apart.
    EXPECT_EQ(crateio::LoadFile(path.c_str(), unpacked, &tracer), orx::sFalse);
    ASSERT_EQ(tracer.lines().size(), 1u);
    EXPECT_EQ(tracer.lines()[0].text, "crtio\tSize of a file is less than required");
}

TEST_F(LoadFileTest, ReadWholeFileAppendsTheRest)
{
    const Bytes bytes = crateio_test::PseudoRandomBytes(40000, 4);
    const std::string path = Write("plain.bin", bytes);
    // The deleter closes the file even when an assertion below leaves the test early, and it is
    // not called if the open failed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"),
                                                           &std::fclose);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file.get(), 10, SEEK_SET), 0);
    ByteVector data;
    data.append(std::size_t{1}, std::uint8_t{'#'});
    crateio::ReadWholeFile(file.get(), data);
    // Unlike ReadWholeIO, this keeps what the vector held and starts at the file's current
    // position: '#' and then 40000 - 10 bytes, 39991 in all.
    Bytes expected{'#'};
    expected.insert(expected.end(), bytes.begin() + 10, bytes.end());
    EXPECT_EQ(Bytes(data.begin(), data.end()), expected);
}

}  // namespace
