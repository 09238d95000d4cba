#include "codec/base_x_codec.h"

#include "codec/base64_simd.h"

#include <limits>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace quenlow::codec {

thread_local std::array<std::uint8_t, 256> DecodeTable{};

void BuildDecodeTable(std::string_view alphabet) {
  DecodeTable.fill(0);
  for (std::size_t i = 0; i < alphabet.size(); ++i) {
    // Stored as a byte: positions past 255 wrap, as the table holds bytes.
    DecodeTable[static_cast<std::uint8_t>(alphabet[i])] = static_cast<std::uint8_t>(i + 1);
  }
}

namespace {

// One symbol through the accumulator; returns the new output position.
inline std::uint8_t* Step(std::uint8_t entry, unsigned shift, std::int32_t bits,
                          std::uint32_t& acc, std::int64_t& pending, std::uint8_t* out) {
  acc = (acc << shift) | static_cast<std::uint32_t>(entry - 1);
  pending += bits;
  while (pending >= 8) {
    pending -= 8;
    *out++ = static_cast<std::uint8_t>(acc >> (static_cast<unsigned>(pending) & 31u));
  }
  return out;
}

}  // namespace

std::size_t DecodeSymbolsScalar(const std::uint8_t* source, std::uint8_t* destination,
                                std::size_t length, std::int32_t bits,
                                std::uint32_t& accumulator, std::int32_t& bitCount) {
  if (bits <= 0) return 0;
  const unsigned shift = static_cast<unsigned>(bits) & 31u;  // 32-bit shift semantics
  // Widened so that bitCount + bits cannot overflow for any bits.
  std::int64_t pending = bitCount;
  std::uint32_t acc = accumulator;
  std::uint8_t* out = destination;
  for (std::size_t i = 0; i < length; ++i) {
    const std::uint8_t c = source[i];
    const std::uint8_t entry = DecodeTable[c];
    if (entry == 0) {
      if (c == '\r' || c == '\n') continue;
      break;
    }
    out = Step(entry, shift, bits, acc, pending, out);
  }
  accumulator = acc;
  bitCount = static_cast<std::int32_t>(pending);
  return static_cast<std::size_t>(out - destination);
}

namespace {

// The table BuildDecodeTable makes for Base64Alphabet, to tell when
// DecodeTable holds it (the vector kernels know that alphabet by heart).
const std::array<std::uint8_t, 256>& StandardBase64Table() {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> built{};
    for (std::size_t i = 0; i < Base64Alphabet.size(); ++i) {
      built[static_cast<std::uint8_t>(Base64Alphabet[i])] = static_cast<std::uint8_t>(i + 1);
    }
    return built;
  }();
  return table;
}

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Base64's common case: whole groups of four symbols while no partial byte is
// pending, by `runner` in blocks where it can, then four at a time; single
// steps for the rest (a line break, the end, a pending partial byte).
// Shifting and OR-ing distribute, so a group leaves the accumulator and the
// bytes exactly as four single steps would.
// Hot, as what decodes a plain link (see quenlow-cli's Converter::FastRecord).
[[gnu::hot]] std::size_t DecodeBase64Grouped(const std::array<std::uint8_t, 256>& table, simd::BlockRunner runner,
                                const std::uint8_t* source, std::uint8_t* destination, std::size_t length,
                                std::uint32_t& accumulator, std::int32_t& bitCount,
                                bool* stopped = nullptr, std::size_t* stopAt = nullptr) {
  std::int64_t pending = bitCount;
  std::uint32_t acc = accumulator;
  std::uint8_t* out = destination;
  std::size_t i = 0;
  while (i < length) {
    if (pending == 0) {
      if (runner != nullptr) {
        const simd::BlockRun run = runner(source + i, length - i, out);
        if (run.written > 0) {
          // With no bits pending, the accumulator is the last 32 bits written.
          acc = run.written >= 4 ? BigEndian32(out + run.written - 4)
                                 : (acc << 24) | (std::uint32_t{out[0]} << 16) |
                                       (std::uint32_t{out[1]} << 8) | out[2];
          out += run.written;
          i += run.consumed;
        }
      }
      while (length - i >= 4) {
        const std::uint32_t a = table[source[i]], b = table[source[i + 1]],
                            c = table[source[i + 2]], d = table[source[i + 3]];
        if (a == 0 || b == 0 || c == 0 || d == 0) break;
        const std::uint32_t group = ((a - 1) << 18) | ((b - 1) << 12) | ((c - 1) << 6) | (d - 1);
        out[0] = static_cast<std::uint8_t>(group >> 16);
        out[1] = static_cast<std::uint8_t>(group >> 8);
        out[2] = static_cast<std::uint8_t>(group);
        out += 3;
        acc = (acc << 24) | group;
        i += 4;
      }
      if (i == length) break;
    }
    const std::uint8_t byte = source[i++];
    const std::uint8_t entry = table[byte];
    if (entry == 0) {
      if (byte == '\r' || byte == '\n') continue;
      if (stopped != nullptr) *stopped = true;
      if (stopAt != nullptr) *stopAt = i - 1;
      break;
    }
    out = Step(entry, 6, 6, acc, pending, out);
  }
  accumulator = acc;
  bitCount = static_cast<std::int32_t>(pending);
  return static_cast<std::size_t>(out - destination);
}

simd::BlockRunner RunnerOf(Base64Kernel kernel) {
  switch (kernel) {
    case Base64Kernel::Ssse3: return simd::Ssse3Runner();
    case Base64Kernel::Avx2: return simd::Avx2Runner();
    default: return nullptr;
  }
}

}  // namespace

bool Base64KernelAvailable(Base64Kernel kernel) {
  switch (kernel) {
    case Base64Kernel::Scalar:
    case Base64Kernel::Groups: return true;
    default: return RunnerOf(kernel) != nullptr;
  }
}

Base64Kernel BestBase64Kernel() {
  static const Base64Kernel best = Base64KernelAvailable(Base64Kernel::Avx2)    ? Base64Kernel::Avx2
                                   : Base64KernelAvailable(Base64Kernel::Ssse3) ? Base64Kernel::Ssse3
                                                                                : Base64Kernel::Groups;
  return best;
}

namespace {

// Looked up once: the processor does not change while the program runs.
simd::BlockRunner BestRunner() {
  static const simd::BlockRunner best = RunnerOf(BestBase64Kernel());
  return best;
}

}  // namespace

const char* Base64KernelName(Base64Kernel kernel) {
  switch (kernel) {
    case Base64Kernel::Scalar: return "scalar";
    case Base64Kernel::Groups: return "groups";
    case Base64Kernel::Ssse3: return "ssse3";
    case Base64Kernel::Avx2: return "avx2";
  }
  return "?";
}

std::size_t DecodeBase64Symbols(Base64Kernel kernel, const std::uint8_t* source,
                                std::uint8_t* destination, std::size_t length,
                                std::uint32_t& accumulator, std::int32_t& bitCount) {
  if (kernel == Base64Kernel::Scalar) {
    return DecodeSymbolsScalar(source, destination, length, 6, accumulator, bitCount);
  }
  return DecodeBase64Grouped(DecodeTable, RunnerOf(kernel), source, destination, length, accumulator, bitCount);
}

[[gnu::hot]] std::size_t DecodeBase64Piece(const std::uint8_t* source, std::uint8_t* destination,
                              std::size_t length, std::uint32_t& accumulator,
                              std::int32_t& bitCount, bool& stopped, std::size_t* stopAt) {
  // Pieces can be short and many (a link each): Base64's own table, never
  // DecodeTable, so nothing is compared or rebuilt for each.
  return DecodeBase64Grouped(StandardBase64Table(), BestRunner(), source, destination, length, accumulator,
                             bitCount, &stopped, stopAt);
}

std::size_t DecodeSymbols(const std::uint8_t* source, std::uint8_t* destination,
                          std::size_t length, std::int32_t bits,
                          std::uint32_t& accumulator, std::int32_t& bitCount) {
  if (bits != 6) {
    return DecodeSymbolsScalar(source, destination, length, bits, accumulator, bitCount);
  }
  // Any 6-bit table takes groups of four; the vector kernels know only Base64's.
  const bool standard = length >= 16 && DecodeTable == StandardBase64Table();
  return DecodeBase64Grouped(DecodeTable, standard ? BestRunner() : nullptr, source, destination, length,
                             accumulator, bitCount);
}

std::size_t DecodeBuffer(const std::uint8_t* source, std::uint8_t* destination,
                         std::size_t length, std::int32_t bits,
                         std::string_view alphabet) {
  std::uint32_t accumulator = 0;
  std::int32_t bitCount = 0;
  BuildDecodeTable(alphabet);
  return DecodeSymbols(source, destination, length, bits, accumulator, bitCount);
}

std::size_t DecodedSizeBound(std::size_t length, std::int32_t bits) {
  if (bits <= 0) return 0;
  const auto b = static_cast<std::size_t>(bits);
  // length * bits / 8 == (length / 8) * bits + (length % 8) * bits / 8, exactly.
  const std::size_t whole = length / 8;
  // Past any possible size: no buffer can be had, and asking the string for
  // one fails as an oversized request should.
  if (whole > std::numeric_limits<std::size_t>::max() / b) return std::numeric_limits<std::size_t>::max();
  return whole * b + (length % 8) * b / 8;
}

namespace {

// A large result is fresh memory that the system maps page by page on first
// touch; in 2 MiB pages rather than 4 KiB ones, that costs 512 times fewer
// faults, which on some virtual machines dwarfs the decoding itself.
void PreferLargePages(char* data, std::size_t size) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  if (size < 2 * kHuge) return;
  const auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHuge - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)size;
#endif
}

}  // namespace

std::string DecodeBaseXString(std::string_view text, std::string_view alphabet,
                              std::int32_t bits) {
  std::string result;
  const std::size_t bound = DecodedSizeBound(text.size(), bits);
  if (bound == 0) return result;
  result.reserve(bound);
  PreferLargePages(result.data(), bound);
  result.resize(bound);
  const std::size_t written =
      DecodeBuffer(reinterpret_cast<const std::uint8_t*>(text.data()),
                   reinterpret_cast<std::uint8_t*>(result.data()), text.size(), bits, alphabet);
  if (written != result.size()) result.resize(written);
  return result;
}

std::string DecodeBase64String(std::string_view text) {
  return DecodeBaseXString(text, Base64Alphabet, 6);
}

std::string EncodeBase64String(std::string_view bytes) {
  std::string out((bytes.size() + 2) / 3 * 4, '=');
  const auto* in = reinterpret_cast<const std::uint8_t*>(bytes.data());
  std::size_t o = 0, i = 0;
  for (; bytes.size() - i >= 3; i += 3) {
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (std::uint32_t{in[i + 1]} << 8) | in[i + 2];
    out[o++] = Base64Alphabet[v >> 18];
    out[o++] = Base64Alphabet[(v >> 12) & 63];
    out[o++] = Base64Alphabet[(v >> 6) & 63];
    out[o++] = Base64Alphabet[v & 63];
  }
  if (i < bytes.size()) {
    const bool two = bytes.size() - i == 2;
    const std::uint32_t v = (std::uint32_t{in[i]} << 16) | (two ? std::uint32_t{in[i + 1]} << 8 : 0);
    out[o++] = Base64Alphabet[v >> 18];
    out[o++] = Base64Alphabet[(v >> 12) & 63];
    if (two) out[o] = Base64Alphabet[(v >> 6) & 63];
  }
  return out;
}

}  // namespace quenlow::codec
