#include "publish/entry_anchors.h"

#include <algorithm>
#include <charconv>

namespace tovask {

void EntryAnchors::begin_site_area() {
  begin_area(0);
  numbered_ = false;
}

void EntryAnchors::begin_area(int number) {
  area_ = number;
  numbered_ = true;
  used_ = 0;
  if (++generation_ == 0) {
    // After 2^32 areas the stamps start again: no slot may keep an old one.
    for (Slot& slot : slots_) slot.generation = 0;
    generation_ = 1;
  }
}

namespace {

// The reading's names are at most 64 bytes; an anchor is made of at most 256.
std::string_view anchor_name(std::string_view name) { return name.substr(0, 256); }

std::uint64_t name_hash(std::string_view name) {
  std::uint64_t hash = 14695981039346656037ull;  // FNV-1a: the same on every platform
  for (const char c : name) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Where a hash's search starts in a table of `mask` + 1 slots (its high bits mixed in).
std::size_t home_slot(std::uint64_t hash, std::size_t mask) {
  return static_cast<std::size_t>(hash ^ (hash >> 32)) & mask;
}

}  // namespace

void EntryAnchors::grow() {
  std::vector<Slot> old(std::max<std::size_t>(256, 2 * slots_.size()));
  old.swap(slots_);
  const std::size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.generation != generation_) continue;
    std::size_t i = home_slot(slot.hash, mask);
    while (slots_[i].generation == generation_) i = (i + 1) & mask;
    slots_[i] = slot;
  }
}

std::uint32_t EntryAnchors::note_next(std::string_view name) {
  const std::uint64_t hash = name_hash(anchor_name(name));
  if (2 * (used_ + 1) > slots_.size()) grow();
  const std::size_t mask = slots_.size() - 1;
  std::size_t i = home_slot(hash, mask);
  for (; slots_[i].generation == generation_; i = (i + 1) & mask) {
    if (slots_[i].hash == hash) return ++slots_[i].count;
  }
  slots_[i] = Slot{hash, 1, generation_};
  ++used_;
  return 1;
}

char* EntryAnchors::put(char* out, std::string_view name, std::uint32_t repeat) const {
  name = anchor_name(name);
  *out++ = 'f';
  if (numbered_) out = std::to_chars(out, out + 11, area_).ptr;
  *out++ = '-';
  constexpr std::string_view kHex = "0123456789ABCDEF";
  for (const char c : name) {
    const auto u = static_cast<unsigned char>(c);
    if ((u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '.') {
      *out++ = c;
    } else {
      *out++ = '_';
      *out++ = kHex[u >> 4];
      *out++ = kHex[u & 15];
    }
  }
  if (repeat > 1) {
    *out++ = '-';
    out = std::to_chars(out, out + 11, repeat).ptr;
  }
  return out;
}

char* EntryAnchors::put_next(char* out, std::string_view name) {
  return put(out, name, note_next(name));
}

std::string EntryAnchors::next(std::string_view name) {
  char text[kMaxSize];
  return std::string(text, put_next(text, name));
}

}  // namespace tovask
