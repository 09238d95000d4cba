// The vector block decoders behind the SSSE3 and AVX2 Base64 kernels; only the
// codec includes this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quenlow::codec::simd {

struct BlockRun {
  std::size_t consumed;  // symbols read, a multiple of 4
  std::size_t written;   // bytes written, 3 for every 4 symbols
};

// Decodes whole blocks of standard Base64 symbols from `source` (at most
// `length` bytes) into `destination`, and stops at the first block that holds
// a byte outside the alphabet, after decoding its whole groups of four before
// that byte, or where less than a block is left. Writes exactly `written` bytes.
using BlockRunner = BlockRun (*)(const std::uint8_t* source, std::size_t length,
                                 std::uint8_t* destination);

// Null where the processor or the build lacks the instructions.
BlockRunner Ssse3Runner();
BlockRunner Avx2Runner();

}  // namespace quenlow::codec::simd
