// The SDK's MD5 beside libcrypto's, on the same bytes, for a short text, a small message and a
// large one. Each iteration digests a batch with one and then a batch with the other, each timed
// by the thread's processor clock, so that both see the same machine at the same moment and the
// ratio holds on a loaded one:
//   sdk_ns, libcrypto_ns  processor nanoseconds per digest;
//   xlibcrypto            the SDK's time over libcrypto's.
// An MD5 is one chain of dependent steps: its time per byte is the length of that chain, which
// neither cache nor memory bandwidth changes at these sizes; libcrypto's block function is
// written in assembly, the SDK's in C++ (zafsdk/oem/helpers/qd_sdk/md5.cpp says how it keeps the chain short).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "oem/helpers/qd_sdk/md5.h"
#include "orx_bench/libcrypto_md5.h"
#include "orx_bench/processor_time.h"

namespace {

std::string Bytes(std::size_t size)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<char>(static_cast<std::uint32_t>(i * 2654435761u) >> 24));
    return bytes;
}

void BM_Md5(benchmark::State& state)
{
    const std::size_t size = static_cast<std::size_t>(state.range(0));
    // Batches of about 64 KiB, so that reading the clock costs little beside them.
    const std::size_t batch = std::max<std::size_t>(1, 65536 / size);
    const std::string bytes = Bytes(size);
    double sdk = 0, libcrypto = 0;
    for (auto _ : state) {
        const double start = orx_bench::ThreadProcessorSeconds();
        for (std::size_t i = 0; i < batch; ++i) {
            qd_sdk::Md5 md5;
            md5.Update(bytes.data(), bytes.size());
            benchmark::DoNotOptimize(md5.Finish());
        }
        const double middle = orx_bench::ThreadProcessorSeconds();
        for (std::size_t i = 0; i < batch; ++i)
            benchmark::DoNotOptimize(orx_bench::LibcryptoMd5(bytes.data(), bytes.size()));
        const double end = orx_bench::ThreadProcessorSeconds();
        sdk += middle - start;
        libcrypto += end - middle;
    }
    const double digests = static_cast<double>(state.iterations()) * static_cast<double>(batch);
    state.counters["sdk_ns"] = 1e9 * sdk / digests;
    state.counters["libcrypto_ns"] = 1e9 * libcrypto / digests;
    state.counters["xlibcrypto"] = libcrypto > 0 ? sdk / libcrypto : 0;
    state.SetBytesProcessed(static_cast<std::int64_t>(2 * digests * static_cast<double>(size)));
}

BENCHMARK(BM_Md5)->Arg(64)->Arg(4096)->Arg(65536);

}  // namespace
