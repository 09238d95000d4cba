// Fuzz target for the conversion core: any input must convert without a fault,
// and the fast paths must agree with the plain definitions.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "codec/base_x_codec.h"
#include "conversion/byte_string.h"
#include "conversion/display.h"
#include "conversion/link_conversion.h"
#include "links/record_stream.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// Repeated removal of the leftmost marker, as the conversion is defined.
std::string StripMarkersStepwise(std::string text) {
  const std::string marker = quenlow::bytes::UpperCase(quenlow::PayloadMarker);
  do {
    quenlow::bytes::Delete(text, quenlow::bytes::Find(marker, text),
                           static_cast<std::ptrdiff_t>(marker.size()));
  } while (quenlow::bytes::Find(marker, text) != 0);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quenlow;
  const std::string input(reinterpret_cast<const char*>(data), size);

  // Grouped and single-step decoding agree, byte for byte and state for state.
  codec::BuildDecodeTable(codec::Base64Alphabet);
  std::vector<std::uint8_t> fast(size + 1), plain(size + 1);
  std::uint32_t fastAcc = 0, plainAcc = 0;
  std::int32_t fastBits = 0, plainBits = 0;
  const std::size_t fastN = codec::DecodeSymbols(data, fast.data(), size, 6, fastAcc, fastBits);
  const std::size_t plainN =
      codec::DecodeSymbolsScalar(data, plain.data(), size, 6, plainAcc, plainBits);
  Require(fastN == plainN && fastAcc == plainAcc && fastBits == plainBits);
  Require(std::equal(fast.begin(), fast.begin() + static_cast<std::ptrdiff_t>(fastN), plain.begin()));
  // Every Base64 kernel, into a buffer of exactly the decoded size, from every
  // state a partial byte can leave.
  for (const auto kernel : {codec::Base64Kernel::Groups, codec::Base64Kernel::Ssse3,
                            codec::Base64Kernel::Avx2}) {
    if (!codec::Base64KernelAvailable(kernel)) continue;
    for (std::int32_t bits = 0; bits < 8; bits += 2) {
      std::uint32_t refAcc = 0x9E3779B9u, acc = 0x9E3779B9u;
      std::int32_t refBits = bits, kernelBits = bits;
      std::vector<std::uint8_t> ref(size + 1);
      const std::size_t refN =
          codec::DecodeSymbolsScalar(data, ref.data(), size, 6, refAcc, refBits);
      std::vector<std::uint8_t> exact(refN);
      const std::size_t n =
          codec::DecodeBase64Symbols(kernel, data, exact.data(), size, acc, kernelBits);
      Require(n == refN && acc == refAcc && kernelBits == refBits);
      Require(std::equal(exact.begin(), exact.end(), ref.begin()));
    }
  }
  Require(codec::DecodeBase64String(input).size() <= 6 * size / 8);

  // The input as decoded text: markers go as repeated leftmost removal takes them.
  Require(StripMarkers(input) == StripMarkersStepwise(input));

  // The input as a record arriving in pieces (sizes taken from its own bytes):
  // the same address as the whole record gives.
  {
    links::StringSink sink;
    links::RecordConverter converter;
    converter.Reset();
    std::size_t at = 0, k = 0;
    while (at < size) {
      const std::size_t piece = 1 + (size > 0 ? data[k++ % size] % 64 : 0);
      const std::size_t n = std::min(piece, size - at);
      converter.Feed(std::string_view(input).substr(at, n), sink);
      at += n;
    }
    const bool accepted = converter.Finish(sink);
    const auto whole = LinkAddress(input);
    Require(accepted == whole.has_value());
    Require(!accepted || sink.text == *whole);
  }

  // The input as a link.
  if (const auto converted = ConvertLink(input)) {
    Require(bytes::Find("[FLASHGET]", converted->address) == 0);
    Require(converted->display == ShortenForDisplay(converted->address, DisplayLimit));
  } else {
    Require(bytes::Find("FLASHGET://", bytes::UpperCase(input)) == 0);
  }
  return 0;
}
