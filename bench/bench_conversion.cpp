#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>
#include <string>

#include "codec/base_x_codec.h"
#include "conversion/link_conversion.h"

namespace {

// `count` random Base64 symbols, with CRLF after every `lineWidth` of them
// (0: one line, as links carry them).
std::string Symbols(std::size_t count, std::size_t lineWidth) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(1);
  std::string text;
  text.reserve(count + (lineWidth == 0 ? 0 : count / lineWidth * 2));
  for (std::size_t i = 0; i < count; ++i) {
    text += kAlphabet[rng() % 64];
    if (lineWidth != 0 && i % lineWidth == lineWidth - 1) text += "\r\n";
  }
  return text;
}

// Base64 text of `bytes` random bytes, broken into 76-column lines as mail does.
std::string Payload(std::size_t bytes) { return Symbols(bytes * 4 / 3, 76) + "=="; }

void BM_DecodeBase64String(benchmark::State& state) {
  const std::string text = Payload(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string decoded = quenlow::codec::DecodeBase64String(text);
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeBase64String)->Arg(100)->Arg(64 << 10)->Arg(64 << 20)->Unit(benchmark::kMicrosecond);

// Base64 text of `size` bytes on one line, as links carry it.
std::string OneLine(std::size_t size) { return Symbols(size, 0); }

// Each kernel on the same text, and memcpy of that text in the same run: the
// ratio of their bytes per second is what counts, not either figure alone.
void BM_Kernel(benchmark::State& state, quenlow::codec::Base64Kernel kernel) {
  using namespace quenlow::codec;
  if (!Base64KernelAvailable(kernel)) {
    state.SkipWithError("not on this processor");
    return;
  }
  const std::string text = OneLine(static_cast<std::size_t>(state.range(0)));
  std::vector<std::uint8_t> out(DecodedSizeBound(text.size(), 6));
  BuildDecodeTable(Base64Alphabet);
  for (auto _ : state) {
    std::uint32_t accumulator = 0;
    std::int32_t bitCount = 0;
    benchmark::DoNotOptimize(DecodeBase64Symbols(kernel, reinterpret_cast<const std::uint8_t*>(text.data()),
                                                 out.data(), text.size(), accumulator, bitCount));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_Memcpy(benchmark::State& state) {
  const std::string text = OneLine(static_cast<std::size_t>(state.range(0)));
  std::vector<char> out(text.size());
  for (auto _ : state) {
    std::memcpy(out.data(), text.data(), text.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

// A fresh string of the same text: what any function that returns a new
// string of this size pays for its memory.
void BM_StringCopy(benchmark::State& state) {
  const std::string text = OneLine(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string copy(text);
    benchmark::DoNotOptimize(copy.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_DecodeBase64StringOneLine(benchmark::State& state) {
  const std::string text = OneLine(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::string decoded = quenlow::codec::DecodeBase64String(text);
    benchmark::DoNotOptimize(decoded.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

#define QUENLOW_SIZES ->Arg(100)->Arg(64 << 10)->Arg(64 << 20)
BENCHMARK(BM_Memcpy) QUENLOW_SIZES;
BENCHMARK_CAPTURE(BM_Kernel, scalar, quenlow::codec::Base64Kernel::Scalar) QUENLOW_SIZES;
BENCHMARK_CAPTURE(BM_Kernel, groups, quenlow::codec::Base64Kernel::Groups) QUENLOW_SIZES;
BENCHMARK_CAPTURE(BM_Kernel, ssse3, quenlow::codec::Base64Kernel::Ssse3) QUENLOW_SIZES;
BENCHMARK_CAPTURE(BM_Kernel, avx2, quenlow::codec::Base64Kernel::Avx2) QUENLOW_SIZES;
BENCHMARK(BM_StringCopy) QUENLOW_SIZES;
BENCHMARK(BM_DecodeBase64StringOneLine) QUENLOW_SIZES;

void BM_ConvertLink(benchmark::State& state) {
  // A typical link: a 70-byte address between markers, with a trailing suffix.
  const std::string link =
      "Flashget://W0ZMQVNIR0VUXWh0dHA6Ly9leGFtcGxlLmNvbS94eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4"
      "eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHh4eHhbRkxBU0hHRVRd&1";
  for (auto _ : state) {
    auto converted = quenlow::ConvertLink(link);
    benchmark::DoNotOptimize(converted->display.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * link.size()));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ConvertLink);

}  // namespace

BENCHMARK_MAIN();
