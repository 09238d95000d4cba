#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "codec/base_x_codec.h"
#include "conversion/link_conversion.h"

namespace {

// Base64 text of `bytes` random bytes, broken into 76-column lines as mail does.
std::string Payload(std::size_t bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::mt19937 rng(1);
  std::string text;
  text.reserve(bytes * 4 / 3 + bytes / 57 * 2 + 4);
  for (std::size_t i = 0; i < bytes * 4 / 3; ++i) {
    text += kAlphabet[rng() % 64];
    if (i % 76 == 75) text += "\r\n";
  }
  return text + "==";
}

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
