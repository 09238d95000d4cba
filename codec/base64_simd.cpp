// Base64 blocks of 16 (SSSE3) or 32 (AVX2) symbols, by range classification
// with byte shuffles: each byte's high and low nibble look up bit sets whose
// AND is non-zero exactly for bytes outside the alphabet; the high nibble (and
// whether the byte is '/') looks up what to add to turn the byte into its
// value; multiply-adds pack four 6-bit values into three bytes.
// Compiled for any x86 with per-function targets and chosen at run time.
#include "codec/base64_simd.h"

#include <cstring>

// In the page, the SSSE3 kernel is WebAssembly SIMD, which emscripten's
// SSSE3 header maps it to.
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define QUENLOW_X86_SIMD 1
#define QUENLOW_SSSE3 1
#define QUENLOW_TARGET(features) __attribute__((target(features)))
#include <immintrin.h>
#elif defined(__EMSCRIPTEN__) && defined(__SSSE3__)
#define QUENLOW_SSSE3 1
#define QUENLOW_TARGET(features)
#include <tmmintrin.h>
#endif

namespace quenlow::codec::simd {

#ifdef QUENLOW_SSSE3
namespace {

// Bit sets by low nibble: the classes of high nibble for which this low nibble
// is not a symbol (0x10: every class). Classes: 0x01 for 0x2_ ('+' 0x2B, '/'
// 0x2F), 0x02 for 0x3_ (digits to 0x39), 0x04 for 0x4_ and 0x6_ (letters from
// 0x_1), 0x08 for 0x5_ and 0x7_ (letters to 0x_A), 0x10 for the rest.
#define QUENLOW_LUT_LO 0x15, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x13, 0x1A, \
                       0x1B, 0x1B, 0x1B, 0x1A
#define QUENLOW_LUT_HI 0x10, 0x10, 0x01, 0x02, 0x04, 0x08, 0x04, 0x08, 0x10, 0x10, 0x10, 0x10, \
                       0x10, 0x10, 0x10, 0x10
// What to add, by high nibble, with '/' moved to index 1: '/' +16, '+' +19,
// digits +4, upper case -65, lower case -71.
#define QUENLOW_LUT_ROLL 0, 16, 19, 4, -65, -65, -71, -71, 0, 0, 0, 0, 0, 0, 0, 0
// The three bytes of each 32-bit lane's 24-bit group, most significant first.
#define QUENLOW_PACK 2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1

QUENLOW_TARGET("ssse3") BlockRun RunSsse3(const std::uint8_t* source, std::size_t length,
                                                   std::uint8_t* destination) {
  const __m128i lutLo = _mm_setr_epi8(QUENLOW_LUT_LO);
  const __m128i lutHi = _mm_setr_epi8(QUENLOW_LUT_HI);
  const __m128i lutRoll = _mm_setr_epi8(QUENLOW_LUT_ROLL);
  const __m128i pack = _mm_setr_epi8(QUENLOW_PACK);
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const __m128i slash = _mm_set1_epi8(0x2F);
  std::size_t i = 0, o = 0;
  while (length - i >= 16) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + i));
    const __m128i hi = _mm_and_si128(_mm_srli_epi32(in, 4), nibble);
    const __m128i lo = _mm_and_si128(in, nibble);
    const __m128i bad = _mm_and_si128(_mm_shuffle_epi8(lutLo, lo), _mm_shuffle_epi8(lutHi, hi));
    const unsigned invalid =
        ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bad, _mm_setzero_si128()))) & 0xFFFFu;
    const __m128i roll = _mm_shuffle_epi8(lutRoll, _mm_add_epi8(_mm_cmpeq_epi8(in, slash), hi));
    const __m128i values = _mm_add_epi8(in, roll);
    const __m128i pairs = _mm_maddubs_epi16(values, _mm_set1_epi32(0x01400140));
    const __m128i groups = _mm_madd_epi16(pairs, _mm_set1_epi32(0x00011000));
    const __m128i bytes = _mm_shuffle_epi8(groups, pack);
    if (invalid == 0) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + o), bytes);
      const std::uint32_t last = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(bytes, 8)));
      std::memcpy(destination + o + 8, &last, 4);
      i += 16;
      o += 12;
      continue;
    }
    const std::size_t whole = static_cast<std::size_t>(__builtin_ctz(invalid)) / 4;
    alignas(16) std::uint8_t staged[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(staged), bytes);
    if (whole != 0) std::memcpy(destination + o, staged, whole * 3);
    i += whole * 4;
    o += whole * 3;
    break;
  }
  return {i, o};
}

#ifdef QUENLOW_X86_SIMD
__attribute__((target("avx2"), hot)) BlockRun RunAvx2(const std::uint8_t* source, std::size_t length,
                                                 std::uint8_t* destination) {
  const __m256i lutLo = _mm256_setr_epi8(QUENLOW_LUT_LO, QUENLOW_LUT_LO);
  const __m256i lutHi = _mm256_setr_epi8(QUENLOW_LUT_HI, QUENLOW_LUT_HI);
  const __m256i lutRoll = _mm256_setr_epi8(QUENLOW_LUT_ROLL, QUENLOW_LUT_ROLL);
  const __m256i pack = _mm256_setr_epi8(QUENLOW_PACK, QUENLOW_PACK);
  // Each lane's 12 bytes, side by side.
  const __m256i join = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i slash = _mm256_set1_epi8(0x2F);
  std::size_t i = 0, o = 0;
  while (length - i >= 32) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    const __m256i hi = _mm256_and_si256(_mm256_srli_epi32(in, 4), nibble);
    const __m256i lo = _mm256_and_si256(in, nibble);
    const __m256i bad =
        _mm256_and_si256(_mm256_shuffle_epi8(lutLo, lo), _mm256_shuffle_epi8(lutHi, hi));
    const auto invalid = ~static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(bad, _mm256_setzero_si256())));
    const __m256i roll =
        _mm256_shuffle_epi8(lutRoll, _mm256_add_epi8(_mm256_cmpeq_epi8(in, slash), hi));
    const __m256i values = _mm256_add_epi8(in, roll);
    const __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    const __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(groups, pack), join);
    if (invalid == 0) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(destination + o), _mm256_castsi256_si128(bytes));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(destination + o + 16),
                       _mm256_extracti128_si256(bytes, 1));
      i += 32;
      o += 24;
      continue;
    }
    const std::size_t whole = static_cast<std::size_t>(__builtin_ctz(invalid)) / 4;
    alignas(32) std::uint8_t staged[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(staged), bytes);
    if (whole != 0) std::memcpy(destination + o, staged, whole * 3);
    i += whole * 4;
    o += whole * 3;
    return {i, o};
  }
  // A short text (a link's payload) leaves up to 31 bytes: half a block more
  // here spares the scalar loop most of them.
  if (length - i >= 16) {
    const BlockRun rest = RunSsse3(source + i, length - i, destination + o);
    i += rest.consumed;
    o += rest.written;
  }
  return {i, o};
}

#endif

}  // namespace

#ifdef QUENLOW_X86_SIMD
BlockRunner Ssse3Runner() { return __builtin_cpu_supports("ssse3") ? &RunSsse3 : nullptr; }
BlockRunner Avx2Runner() { return __builtin_cpu_supports("avx2") ? &RunAvx2 : nullptr; }
#else
BlockRunner Ssse3Runner() { return &RunSsse3; }
BlockRunner Avx2Runner() { return nullptr; }
#endif

#else

BlockRunner Ssse3Runner() { return nullptr; }
BlockRunner Avx2Runner() { return nullptr; }

#endif

}  // namespace quenlow::codec::simd
