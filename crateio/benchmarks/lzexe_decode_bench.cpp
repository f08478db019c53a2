// The squeeze container's LZ decoder beside zlib's inflate, over the same contents: text that
// repeats with small changes (the shape of the databases) and incompressible bytes. The LZ
// streams are those of the system's own writer (SqueezeCompress), as the databases hold them.
// Both decode into a buffer sized in advance. The LZ decoder's time goes into the bit reader (one branch per
// control bit) and the byte-wise copies of overlapping matches; inflate's into its Huffman tables.
// The memcpy case measures only the harness and the memory traffic of writing the output.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstring>
#include <string>

#include "ZUtils/lzexe_decode.h"
#include "squeeze_fixture.h"

namespace {

using crateio_test::Bytes;

constexpr std::size_t kContentSize = 1 << 20;

Bytes TextLike()
{
    Bytes content;
    const std::string words[] = {"http://", "phish", ".example/", "login", "?id=", "bank",
                                 "secure-", "update", "account", "verify"};
    const Bytes noise = crateio_test::PseudoRandomBytes(kContentSize, 11);
    std::size_t i = 0;
    while (content.size() < kContentSize) {
        const std::string& word = words[noise[i++ % noise.size()] % 10];
        content.insert(content.end(), word.begin(), word.end());
        if (noise[i++ % noise.size()] < 40)
            content.push_back(noise[i++ % noise.size()]);
    }
    content.resize(kContentSize);
    return content;
}

const Bytes& Content(int kind)
{
    static const Bytes text = TextLike();
    static const Bytes random = crateio_test::PseudoRandomBytes(kContentSize, 5);
    return kind == 0 ? text : random;
}

const char* KindName(int kind)
{
    return kind == 0 ? "text" : "random";
}

void BM_Memcpy(benchmark::State& state)
{
    const Bytes& content = Content(static_cast<int>(state.range(0)));
    Bytes output(content.size());
    for (auto _ : state) {
        std::memcpy(output.data(), content.data(), content.size());
        benchmark::DoNotOptimize(output.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
    state.SetLabel(KindName(static_cast<int>(state.range(0))));
}

void BM_LzexeDecode(benchmark::State& state)
{
    const Bytes& content = Content(static_cast<int>(state.range(0)));
    const Bytes packed = crateio_test::SqueezeCompressed(content);
    Bytes output(content.size());
    for (auto _ : state) {
        const auto written = zaf_sqz::LzexeDecode(packed.data(),
                                                  static_cast<std::uint32_t>(packed.size()),
                                                  output.data(),
                                                  static_cast<std::uint32_t>(output.size()));
        if (written != content.size())
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
    state.SetLabel(std::string(KindName(static_cast<int>(state.range(0)))) + ", packed " +
                   std::to_string(packed.size()));
}

void BM_ZlibInflate(benchmark::State& state)
{
    const Bytes& content = Content(static_cast<int>(state.range(0)));
    uLongf packed_size = compressBound(static_cast<uLong>(content.size()));
    Bytes packed(packed_size);
    if (compress2(packed.data(), &packed_size, content.data(), static_cast<uLong>(content.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK) {
        state.SkipWithError("compress2 failed");
        return;
    }
    packed.resize(packed_size);
    Bytes output(content.size());
    for (auto _ : state) {
        uLongf written = static_cast<uLongf>(output.size());
        if (uncompress(output.data(), &written, packed.data(), static_cast<uLong>(packed.size())) !=
                Z_OK ||
            written != content.size())
            state.SkipWithError("inflate failed");
        benchmark::DoNotOptimize(output.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * content.size()));
    state.SetLabel(std::string(KindName(static_cast<int>(state.range(0)))) + ", packed " +
                   std::to_string(packed.size()));
}

BENCHMARK(BM_Memcpy)->Arg(0)->Arg(1);
BENCHMARK(BM_LzexeDecode)->Arg(0)->Arg(1);
BENCHMARK(BM_ZlibInflate)->Arg(0)->Arg(1);

}  // namespace
