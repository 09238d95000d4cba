/*
 * Hashes an address that arrives in pieces to 128 bits and keeps the digests in an open-addressed
 * table. Building a SeenAddresses draws the process-wide key, which a hasher mixes in at Reset, so
 * it must come before the hashers whose digests it will hold. Building a second one changes the
 * key, and later digests no longer match earlier ones.
 */
#include "cli/seen_addresses.h"

#include <cstring>
#include <random>

namespace quenlow::cli {
namespace {

std::uint64_t key0 = 0, key1 = 0;

// `b` must be from 1 to 63: for 0 the right shift would be by 64, which is undefined.
constexpr std::uint64_t Rotate(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

void Round(std::uint64_t (&v)[4]) {
  v[0] += v[1];
  v[1] = Rotate(v[1], 13) ^ v[0];
  v[0] = Rotate(v[0], 32);
  v[2] += v[3];
  v[3] = Rotate(v[3], 16) ^ v[2];
  v[0] += v[3];
  v[3] = Rotate(v[3], 21) ^ v[0];
  v[2] += v[1];
  v[1] = Rotate(v[1], 17) ^ v[2];
  v[2] = Rotate(v[2], 32);
}

std::uint64_t LittleEndian(const char* p) {
  std::uint64_t m = 0;
  for (int i = 7; i >= 0; --i) m = (m << 8) | static_cast<unsigned char>(p[i]);
  return m;
}

}  // namespace

void DigestHasher::SetKey(std::uint64_t k0, std::uint64_t k1) {
  key0 = k0;
  key1 = k1;
}

void DigestHasher::Reset() {
  v_[0] = 0x736f6d6570736575ULL ^ key0;
  v_[1] = 0x646f72616e646f6dULL ^ key1 ^ 0xee;  // 0xee: 128 bits out
  v_[2] = 0x6c7967656e657261ULL ^ key0;
  v_[3] = 0x7465646279746573ULL ^ key1;
  pending_ = 0;
  length_ = 0;
}

void DigestHasher::Block(std::uint64_t m) {
  v_[3] ^= m;
  Round(v_);
  Round(v_);
  v_[0] ^= m;
}

void DigestHasher::Update(std::string_view bytes) {
  std::size_t i = 0;
  // Fill the pending block first, then whole blocks straight from the bytes.
  while (length_ % 8 != 0 && i < bytes.size()) {
    pending_ |= std::uint64_t{static_cast<unsigned char>(bytes[i++])} << (8 * (length_ % 8));
    if (++length_ % 8 == 0) {
      Block(pending_);
      pending_ = 0;
    }
  }
  // Either the pending block is empty by now or the bytes are used up, so whole blocks start on a
  // multiple of 8.
  for (; bytes.size() - i >= 8; i += 8, length_ += 8) Block(LittleEndian(bytes.data() + i));
  for (; i < bytes.size(); ++i, ++length_) {
    pending_ |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (length_ % 8));
  }
}

AddressDigest DigestHasher::Finish() const {
  // Working on a copy leaves this hasher able to take more bytes.
  DigestHasher h = *this;
  // At most 7 bytes are pending, so the top byte is free for the length modulo 256: after 10
  // bytes, 2 are pending and the top byte is 10.
  const std::uint64_t last = pending_ | (length_ << 56);
  h.Block(last);
  h.v_[2] ^= 0xee;
  for (int i = 0; i < 4; ++i) Round(h.v_);
  AddressDigest digest;
  digest.low = h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
  h.v_[1] ^= 0xdd;
  for (int i = 0; i < 4; ++i) Round(h.v_);
  digest.high = h.v_[0] ^ h.v_[1] ^ h.v_[2] ^ h.v_[3];
  return digest;
}

SeenAddresses::SeenAddresses() : slots_(1024) {
  std::random_device device;
  auto draw = [&] { return (std::uint64_t{device()} << 32) ^ device(); };
  const std::uint64_t k0 = draw();
  DigestHasher::SetKey(k0, draw());
}

bool SeenAddresses::Insert(AddressDigest digest) {
  if (digest == AddressDigest{}) digest.low = 1;  // all zero marks an empty slot
  // Growing before the probe leaves an empty slot to end the loop below. With 1024 slots and 768
  // digests held, 769 * 4 = 3076 is over 3072, so the table doubles.
  if ((count_ + 1) * 4 > slots_.size() * 3) Grow();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = static_cast<std::size_t>(digest.low) & mask;; i = (i + 1) & mask) {
    if (slots_[i] == digest) return false;
    if (slots_[i] == AddressDigest{}) {
      slots_[i] = digest;
      ++count_;
      return true;
    }
  }
}

void SeenAddresses::Grow() {
  // Doubling keeps the size a power of two, which the mask needs. The mask changes with it, so
  // each digest is placed anew.
  std::vector<AddressDigest> old(slots_.size() * 2);
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const AddressDigest& d : old) {
    if (d == AddressDigest{}) continue;
    std::size_t i = static_cast<std::size_t>(d.low) & mask;
    while (!(slots_[i] == AddressDigest{})) i = (i + 1) & mask;
    slots_[i] = d;
  }
}

}  // namespace quenlow::cli
