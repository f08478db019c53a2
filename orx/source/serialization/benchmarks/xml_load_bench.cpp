// Loading an XML document into the XML storage beside TinyXML's own parse of the same text, with
// the heap each one holds at its peak.
//
// Where the time goes: TinyXML's parse is the reference (one node object and its name string
// per element, linked as it goes). The storage adds the copy of the stream's bytes into one
// block, the pre-scan that bounds nesting and attributes, and the root node object; its peak
// adds the copied text to the reference's document. The copy case measures only the harness and
// the memory traffic of reading the stream. The documents are many empty elements under one
// root (the shape that costs most per byte) and a settings file of attributes and text.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <tinyxml.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "orx/iallocator.h"
#include "orx/istorage.h"
#include "orx/ixml_storage_factory.h"
#include "orx/itracer.h"
#include "orx/objptr.h"
#include "orx_test/capturing_tracer.h"
#include "orx_test/create_by_factory.h"
#include "orx_test/memory_stream.h"
#include "orx_test/scriptable_locator.h"
#include "xml_storage_factory.h"

namespace {

// Every heap block of the program is counted, so that a case's peak is what it held at most.
std::atomic<std::size_t> live_bytes{0};
std::atomic<std::size_t> peak_bytes{0};

// Out of line, so that the compiler does not pair the replaced operators with malloc and free.
[[gnu::noinline]] void* CountedAlloc(std::size_t size)
{
    void* block = std::malloc(size ? size : 1);
    if (block) {
        const std::size_t now = live_bytes += malloc_usable_size(block);
        std::size_t peak = peak_bytes;
        while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
        }
    }
    return block;
}

[[gnu::noinline]] void CountedFree(void* block)
{
    if (!block)
        return;
    live_bytes -= malloc_usable_size(block);
    std::free(block);
}

// The peak of what a measured call holds beyond what was live before it.
class PeakScope {
public:
    PeakScope() : base_(live_bytes) { peak_bytes = base_; }
    std::size_t held() const { return peak_bytes - base_; }

private:
    std::size_t base_;
};

}  // namespace

void* operator new(std::size_t size)
{
    if (void* block = CountedAlloc(size))
        return block;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return CountedAlloc(size); }
void operator delete(void* block) noexcept { CountedFree(block); }
void operator delete[](void* block) noexcept { CountedFree(block); }
void operator delete(void* block, std::size_t) noexcept { CountedFree(block); }
void operator delete[](void* block, std::size_t) noexcept { CountedFree(block); }

namespace {

// The services' default allocator (malloc, realloc and free), counted like the rest.
class CountedHeapAllocator final : public orx::IAllocator {
public:
    std::uint32_t AddRef() override { return 1; }
    std::uint32_t Release() override { return 1; }
    orx::result_t QueryInterface(orx::iid_t iid, void** out) override
    {
        *out = iid == 0 || iid == orx::IAllocator::interface_id ? this : nullptr;
        return *out ? orx::sOk : orx::eNoInterface;
    }
    void* Alloc(std::uint32_t size) override { return CountedAlloc(size); }
    void* Realloc(void* block, std::uint32_t size) override
    {
        void* grown = CountedAlloc(size);
        if (grown && block) {
            std::memcpy(grown, block, std::min<std::size_t>(size, malloc_usable_size(block)));
            CountedFree(block);
        }
        return grown;
    }
    void Free(void* block) override { CountedFree(block); }
};

// About 9 MiB of empty elements under one root.
const std::string& EmptyElements()
{
    static const std::string text = [] {
        std::string document = "<r>\n";
        while (document.size() < 9100000)
            document += "<e/>";
        document += "</r>\n";
        return document;
    }();
    return text;
}

// About 9 MiB of records with attributes and text, the shape of stored settings.
const std::string& Records()
{
    static const std::string text = [] {
        std::string document = "<?xml version=\"1.0\"?>\n<settings>\n";
        for (int i = 0; document.size() < 9100000; ++i) {
            document += "    <task id=\"" + std::to_string(i) +
                        "\" period=\"86400\" next=\"133524000000000000\" enabled=\"1\">"
                        "update &amp; reload</task>\n";
        }
        document += "</settings>\n";
        return document;
    }();
    return text;
}

const std::string& Document(int kind) { return kind == 0 ? EmptyElements() : Records(); }
const char* KindName(int kind) { return kind == 0 ? "empty elements" : "records"; }

void Finish(benchmark::State& state, std::size_t held)
{
    const std::string& text = Document(static_cast<int>(state.range(0)));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
    state.counters["peak_MiB"] = static_cast<double>(held) / (1024.0 * 1024.0);
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

void BM_CopyText(benchmark::State& state)
{
    const std::string& text = Document(static_cast<int>(state.range(0)));
    std::size_t held = 0;
    for (auto _ : state) {
        PeakScope peak;
        std::string copy(text);
        benchmark::DoNotOptimize(copy.data());
        held = peak.held();
    }
    Finish(state, held);
}

void BM_TinyXmlParse(benchmark::State& state)
{
    const std::string& text = Document(static_cast<int>(state.range(0)));
    // As every module that loads XML sets it.
    TiXmlBase::SetCondenseWhiteSpace(false);
    std::size_t held = 0;
    for (auto _ : state) {
        PeakScope peak;
        TiXmlDocument document;
        document.Parse(text.c_str(), nullptr, TIXML_ENCODING_UNKNOWN);
        if (document.Error())
            state.SkipWithError("TinyXML refused the document");
        benchmark::DoNotOptimize(document.FirstChild());
        held = peak.held();
    }
    Finish(state, held);
}

void BM_XmlStorageLoad(benchmark::State& state)
{
    const std::string& text = Document(static_cast<int>(state.range(0)));
    CountedHeapAllocator allocator;
    orx_test::CapturingTracer tracer(orx::kTraceError);
    orx_test::ScriptableLocator locator;
    locator.Provide(orx::IAllocator::service_id, &allocator);
    locator.Provide(orx::ITracer::service_id, &tracer);
    const orx::objptr_t<orx::IXmlStorageFactory2> factory =
        orx_test::CreateByFactory<orx::XmlStorageFactory2, orx::IXmlStorageFactory2>(&locator);
    if (!factory) {
        state.SkipWithError("no XML storage factory");
        return;
    }
    orx_test::MemoryStream stream(text);
    std::size_t held = 0;
    for (auto _ : state) {
        PeakScope peak;
        stream.Seek(0, 0, nullptr);
        orx::IStorage* storage = nullptr;
        if (orx::Failed(factory->OpenExistingFromIO(&stream, true, &storage))) {
            state.SkipWithError("the storage refused the document");
            break;
        }
        benchmark::DoNotOptimize(storage);
        storage->Release();
        held = peak.held();
    }
    Finish(state, held);
}

BENCHMARK(BM_CopyText)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TinyXmlParse)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_XmlStorageLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
