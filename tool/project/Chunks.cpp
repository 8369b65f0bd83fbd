// The chunked project reader: the pass that finds the chunks, the workers
// that read them into parts of the project, and the join of the parts.
#include "tool/project/Chunks.h"

#include <simdjson.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define TARNIX_SCAN_AVX2 1
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "host/vocabulary.h"
#include "tool/JsonCursor.h"
#include "tool/ReadError.h"
#include "tool/project/JsonNodes.h"
#include "tool/project/PlainJson.h"
#include "tool/project/Walker.h"

namespace tarnix::tool::project {
namespace {

namespace ondemand = simdjson::ondemand;

// What lies outside the chunked arrays is read on the calling thread; for
// a project that is a few hundred bytes. A larger skeleton (a huge
// simulation case, say) is left to the one-thread reader.
constexpr std::size_t kMaxSkeletonBytes = std::size_t{16} << 20;

enum class ListKind : std::uint8_t { kStreams, kLines };

struct Chunk {
  std::size_t offset = 0;  // of its first byte in the file
  std::size_t size = 0;
  // Which chunked array, in file order (while a segment is scanned: among
  // the arrays it opened, -1 for the one open where it starts).
  std::ptrdiff_t list = 0;
  ListKind kind = ListKind::kStreams;
  bool mayBeEmpty = false;  // the whole of its array: no boundary next to it
  // Filled by the thread that reads it: its streams or lines, made in the
  // project and checked, for the join.
  std::unique_ptr<ProjectBuilder> part;
  std::size_t elements = 0;  // streams or lines it held
  bool failed = false;
  bool claimed = false;  // by a thread that reads it
  bool done = false;
  bool joined = false;  // by the pass on one thread, as soon as it was read
};

// ---- Reading a chunk.

// What a thread that reads chunks keeps from one to the next: its parser,
// its buffer (reused memory instead of fresh pages the kernel must clear)
// and the maker of its items.
struct ChunkReader {
  explicit ChunkReader(minihost::Project& project) : maker(project) {}
  ondemand::parser parser;
  std::string buffer;
  minihost::ItemMaker maker;
  // Chunks the plain reader gave up on: after a few, the rest go to
  // simdjson at once (a file of escaped or non-ASCII texts throughout
  // would otherwise be read up to twice).
  unsigned plainMisses = 0;
  // A part emptied for the next chunk (ProjectBuilder::ClearPart): on one
  // thread each part is joined as soon as it is read, and its lists'
  // memory serves the next chunk instead of fresh pages (a part's line
  // list of 100 KiB or more was mapped anew by malloc each time). With
  // --jobs 1 on the generated 100,000-line project (perf stat, 3 runs
  // each): page faults 2,880 with a new part per chunk, 1,100 with this.
  std::unique_ptr<ProjectBuilder> spare;

  std::unique_ptr<ProjectBuilder> NewPart(const ProjectBuilder& whole) {
    if (spare) return std::move(spare);
    return std::make_unique<ProjectBuilder>(whole, maker);
  }
  void KeepPart(std::unique_ptr<ProjectBuilder> part) {
    part->ClearPart();
    spare = std::move(part);
  }
};

// The chunks of a file read by one walker (a stream list or a line list).
template <class Node>
void WalkChunk(Chunk& chunk, Node list) {
  Walker<Node> walker(*chunk.part);
  if (chunk.kind == ListKind::kLines) {
    walker.LineList(list);
  } else {
    walker.StreamList(list);
  }
}

// Reads a chunk into its part from `text`, its bytes with "[" before and
// "]" after them, followed by `capacity` - chunk.size - 2 readable bytes
// (at least simdjson's padding; what they hold does not matter to the
// parser). Any fault marks the chunk failed.
void ParseChunk(Chunk& chunk, ChunkReader& reader, const ProjectBuilder& whole, const char* text,
                std::size_t capacity) {
  // The plain reader first. Measured on the generated 10,000-line project
  // (callgrind, --jobs 1, Release): the reading 71.6 M instructions with
  // simdjson alone, 55.6 M with the plain reader (of which the plain
  // reader's own steps, each measured: one space after a separator taken
  // at once and the white-space loop out of line -3.6 M, the values'
  // one loop -2.0 M, a class id in one run of digits -1.4 M, a number of
  // two short runs -2.5 M, the runs inline -1.1 M).
  constexpr unsigned kPlainMissesKept = 4;
  if (reader.plainMisses < kPlainMissesKept) {
    try {
      chunk.part = reader.NewPart(whole);
      PlainCursor cursor(text, text + chunk.size + 2);
      WalkChunk(chunk, PlainNode(cursor));
      if (!cursor.AtEnd()) throw FastPathFailed{};
      chunk.elements = chunk.part->PartElements();
      chunk.failed = chunk.elements == 0 && !chunk.mayBeEmpty;
      return;
    } catch (const FastPathFailed&) {
      // Not plain, or a fault of the text: simdjson reads it again.
      ++reader.plainMisses;
      reader.KeepPart(std::move(chunk.part));
    } catch (...) {
      // A fault of the content (or of the machine): the precise reader decides.
      chunk.failed = true;
      return;
    }
  }
  try {
    ondemand::document document =
        Get(reader.parser.iterate(simdjson::padded_string_view(text, chunk.size + 2, capacity)));
    chunk.part = reader.NewPart(whole);
    WalkChunk(chunk, OnDemandNode(Get(document.get_value())));
    ExpectDocumentEnd(document);
    // Next to a boundary a chunk holds at least one element: "[,"
    // ",," and ",]" are faults.
    chunk.elements = chunk.part->PartElements();
    if (chunk.elements == 0 && !chunk.mayBeEmpty) throw FastPathFailed{};
  } catch (...) {
    // Any fault, of the text or of the machine: the precise reader decides.
    chunk.failed = true;
  }
}

// Reads a chunk into its part, its bytes copied by `source` into the
// reader's buffer.
void ReadChunk(Chunk& chunk, ChunkReader& reader, const ProjectBuilder& whole,
               const ByteSource& source) {
  const std::size_t textSize = chunk.size + 2;
  std::string& buffer = reader.buffer;
  try {
    if (buffer.size() < textSize + simdjson::SIMDJSON_PADDING)
      buffer.resize(textSize + simdjson::SIMDJSON_PADDING);
    char* text = buffer.data();
    text[0] = '[';
    source.read(chunk.offset, chunk.size, text + 1);
    text[textSize - 1] = ']';
  } catch (...) {
    chunk.failed = true;
    return;
  }
  ParseChunk(chunk, reader, whole, buffer.data(), buffer.size());
}

// The set bits of a word, by the parallel sum of bit fields (H. S.
// Warren, Hacker's Delight, 2nd ed., section 5-1). Without -mpopcnt the
// compiler's builtin is a call into its runtime library: 1.3% of the
// samples of a one-thread run.
inline std::size_t BitCount(std::uint64_t word) {
  word -= (word >> 1) & 0x5555555555555555ULL;
  word = (word & 0x3333333333333333ULL) + ((word >> 2) & 0x3333333333333333ULL);
  word = (word + (word >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
  return static_cast<std::size_t>((word * 0x0101010101010101ULL) >> 56);
}

#ifdef TARNIX_SCAN_AVX2
// The machine runs the 32-byte scan (AVX2, with PCLMULQDQ for the prefix
// XOR and POPCNT for the bracket counts).
bool HasFastScan() {
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("pclmul") &&
         __builtin_cpu_supports("popcnt");
}

// The plain stretch of a chunked array: 64-byte blocks from `i` while a
// whole block fits before `stop` and holds no backslash and no "]" (so no
// escape, no end of the array, nothing but strings and the brackets of
// its elements) and its opening brackets keep the depth within
// kMaxJsonNesting. Counts the brackets outside strings into `depth` (as
// the general path does: a close at depth 0 leaves it 0) and carries the
// in-string state (all ones inside a string) from block to block. Two
// 32-byte compares per class and one movemask each; the string mask is
// the prefix XOR of the quotes, a carry-less product by all ones (as
// simdjson's first stage finds its strings). Some 50 instructions a
// block, against some 240 for the general path. Returns where it
// stopped: the first block it did not take.
// Bit k of the word for byte k of the 64 of two compares' results.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t Bits(__m256i low,
                                                                         __m256i high) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(low))) |
         (static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(high))) << 32);
}

__attribute__((target("avx2,pclmul,popcnt"))) std::size_t ScanPlainBlocks(
    const char* data, std::size_t i, std::size_t stop, std::size_t& depth,
    std::uint64_t& inStringCarry) {
  // "\\" (0x5C) and "]" (0x5D) are the bytes that read 0x5D with bit 0x01
  // set; "[" and "{" (0x5B, 0x7B) those that read 0x7B with bit 0x20 set.
  const __m256i quote = _mm256_set1_epi8('"'), rare = _mm256_set1_epi8(']'),
                rareBit = _mm256_set1_epi8(0x01), open = _mm256_set1_epi8('{'),
                openBit = _mm256_set1_epi8(0x20), close = _mm256_set1_epi8('}');
  const __m128i ones = _mm_set1_epi8(-1);
  std::size_t depthNow = depth;
  std::uint64_t carry = inStringCarry;
  while (i + 64 <= stop) {
    const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
    const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i + 32));
    const __m256i rares = _mm256_or_si256(_mm256_cmpeq_epi8(_mm256_or_si256(low, rareBit), rare),
                                          _mm256_cmpeq_epi8(_mm256_or_si256(high, rareBit), rare));
    if (_mm256_testz_si256(rares, rares) == 0) break;
    const std::uint64_t quotes =
        Bits(_mm256_cmpeq_epi8(low, quote), _mm256_cmpeq_epi8(high, quote));
    const std::uint64_t opens = Bits(_mm256_cmpeq_epi8(_mm256_or_si256(low, openBit), open),
                                     _mm256_cmpeq_epi8(_mm256_or_si256(high, openBit), open));
    const std::uint64_t closes =
        Bits(_mm256_cmpeq_epi8(low, close), _mm256_cmpeq_epi8(high, close));
    const std::uint64_t inString =
        static_cast<std::uint64_t>(_mm_cvtsi128_si64(
            _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(quotes)), ones, 0))) ^
        carry;
    const auto openCount = static_cast<std::size_t>(__builtin_popcountll(opens & ~inString));
    if (depthNow + openCount > kMaxJsonNesting) break;
    depthNow += openCount;
    depthNow -=
        std::min(depthNow, static_cast<std::size_t>(__builtin_popcountll(closes & ~inString)));
    carry = static_cast<std::uint64_t>(static_cast<std::int64_t>(inString) >> 63);
    i += 64;
  }
  depth = depthNow;
  inStringCarry = carry;
  return i;
}
#endif

// ---- The pass that finds the chunks. It follows strings (with their
// escapes) and the nesting depth, and copies everything outside the
// chunked arrays into the skeleton, runs of white space as one space.

class Scanner {
 public:
  enum class Verdict { kGoing, kFault, kUnsuited };

  explicit Scanner(std::size_t chunkBytes) : chunkBytes_(std::max<std::size_t>(chunkBytes, 1)) {
#ifdef TARNIX_SCAN_AVX2
    fastScan_ = HasFastScan();
#endif
  }

  // For a segment that starts at `offset`, just after a comma between two
  // elements of a chunked array (an assumption its caller proves).
  void StartInList(std::size_t offset) {
    started_ = inList_ = true;
    depth_ = 2;
    listStart_ = SIZE_MAX;
    chunkStart_ = offset;
  }
  // Ends a segment before the comma at `end`: true, with the last chunk
  // emitted, when the segment ends where the next one starts (between
  // elements of a chunked array); false when that assumption was wrong.
  bool CutAt(std::size_t end) {
    if (verdict_ != Verdict::kGoing || !inList_ || depth_ != 2 || inString_ || escaped_)
      return false;
    EmitChunk(end, false);
    return true;
  }

  // `data` holds the bytes from `offset` of the file on.
  Verdict Feed(const char* data, std::size_t size, std::size_t offset) {
    std::size_t i = 0;
    while (i < size && verdict_ == Verdict::kGoing) {
      i = inList_ ? ListBytes(data, size, i, offset) : SkeletonByte(data, size, i, offset);
    }
    return verdict_;
  }
  Verdict Finish() {
    if (verdict_ == Verdict::kGoing && (!started_ || depth_ != 0 || inString_ || escaped_))
      verdict_ = Verdict::kFault;
    return verdict_;
  }
  // Where the bytes of the chunk under way start, when one is, else `end`
  // (the end of what was fed).
  std::size_t OpenChunkStart(std::size_t end) const { return inList_ ? chunkStart_ : end; }
  std::string& Skeleton() { return skeleton_; }
  std::vector<Chunk>& Chunks() { return chunks_; }
  std::vector<ListKind>& Lists() { return lists_; }

 private:
  // The bytes outside strings that the skeleton's copy looks at.
  enum Class : std::uint8_t { kOther, kQuote, kOpen, kClose, kSpace };
  static constexpr std::array<std::uint8_t, 256> kClasses = [] {
    std::array<std::uint8_t, 256> classes{};
    classes['"'] = kQuote;
    classes['['] = classes['{'] = kOpen;
    classes[']'] = classes['}'] = kClose;
    classes[' '] = classes['\t'] = classes['\n'] = classes['\r'] = kSpace;
    return classes;
  }();

  // Bit k of each mask stands for byte k of a 64-byte block.
  struct Masks {
    std::uint64_t quotes, backslashes, commas, opens, closes, closeBrackets;
  };
  static Masks BlockMasks(const char* block) {
    Masks masks{};
#ifdef __SSE2__
    // "[" and "{" (0x5B, 0x7B) are the bytes that read 0x7B with bit 0x20
    // set, "]" and "}" those that read 0x7D.
    const __m128i quote = _mm_set1_epi8('"'), backslash = _mm_set1_epi8('\\'),
                  comma = _mm_set1_epi8(','), open = _mm_set1_epi8('{'), close = _mm_set1_epi8('}'),
                  bracket = _mm_set1_epi8(']'), bit = _mm_set1_epi8(0x20);
    for (int part = 0; part < 4; ++part) {
      const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * part));
      const __m128i folded = _mm_or_si128(bytes, bit);
      auto mask = [&](__m128i hits) {
        return static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits)))
               << (16 * part);
      };
      masks.quotes |= mask(_mm_cmpeq_epi8(bytes, quote));
      masks.backslashes |= mask(_mm_cmpeq_epi8(bytes, backslash));
      masks.commas |= mask(_mm_cmpeq_epi8(bytes, comma));
      masks.opens |= mask(_mm_cmpeq_epi8(folded, open));
      masks.closes |= mask(_mm_cmpeq_epi8(folded, close));
      masks.closeBrackets |= mask(_mm_cmpeq_epi8(bytes, bracket));
    }
#else
    for (int k = 0; k < 64; ++k) {
      const std::uint64_t at = std::uint64_t{1} << k;
      switch (block[k]) {
        case '"':
          masks.quotes |= at;
          break;
        case '\\':
          masks.backslashes |= at;
          break;
        case ',':
          masks.commas |= at;
          break;
        case '[':
        case '{':
          masks.opens |= at;
          break;
        case ']':
          masks.closeBrackets |= at;
          masks.closes |= at;
          break;
        case '}':
          masks.closes |= at;
          break;
        default:
          break;
      }
    }
#endif
    return masks;
  }

  // Inside a chunked array, where only strings, brackets and the commas
  // between its elements matter: 64 bytes at a time, strings found by a
  // prefix XOR of the unescaped quotes (as simdjson's first stage does),
  // brackets counted, and only the blocks that may hold a chunk boundary
  // or the array's end looked at byte by byte. The depth is counted, not
  // checked: a text whose brackets do not match gives chunks that do not
  // parse. Returns where it stopped.
  std::size_t ListBytes(const char* data, std::size_t size, std::size_t i, std::size_t offset) {
    while (i < size) {
#ifdef TARNIX_SCAN_AVX2
      // A block that cannot hold a chunk boundary (it ends within
      // chunkBytes_ of the chunk's start) and, by the fast scan's test, no
      // escape or end of the array is taken 32 bytes at a time.
      if (fastScan_ && !escaped_) {
        const std::size_t chunkEnd = chunkStart_ + std::min(chunkBytes_, SIZE_MAX - chunkStart_);
        const std::size_t stop =
            chunkEnd >= offset + size ? size : chunkEnd - std::min(chunkEnd, offset);
        if (i + 64 <= stop) {
          std::uint64_t carry = inString_ ? ~std::uint64_t{0} : 0;
          i = ScanPlainBlocks(data, i, stop, depth_, carry);
          inString_ = carry != 0;
          if (i >= size) break;
        }
      }
#endif
      char padded[64];
      const char* block = data + i;
      const std::size_t count = std::min<std::size_t>(64, size - i);
      if (count < 64) {
        std::memset(padded, ' ', sizeof padded);
        std::memcpy(padded, block, count);
        block = padded;
      }
      const Masks masks = BlockMasks(block);
      std::uint64_t escaped = 0;
      if (masks.backslashes != 0 || escaped_) {
        for (std::size_t k = 0; k < count; ++k) {
          if (escaped_) {
            escaped |= std::uint64_t{1} << k;
            escaped_ = false;
          } else if ((masks.backslashes >> k) & 1) {
            escaped_ = true;
          }
        }
      }
      std::uint64_t inString = masks.quotes & ~escaped;
      for (int shift = 1; shift < 64; shift *= 2) inString ^= inString << shift;
      if (inString_) inString = ~inString;
      const std::uint64_t outside = ~inString;
      const std::uint64_t opens = masks.opens & outside, closes = masks.closes & outside;
      const std::uint64_t commas = masks.commas & outside;
      const bool mayEnd = (masks.closeBrackets & outside) != 0;
      const bool mayCut = offset + i + count - chunkStart_ > chunkBytes_ && commas != 0;
      const std::size_t openCount = BitCount(opens);
      const bool deep = depth_ + openCount > kMaxJsonNesting;
      if (!mayEnd && !mayCut && !deep) {
        depth_ += openCount;
        depth_ -= std::min(depth_, BitCount(closes));
        inString_ = count == 64 ? (inString >> 63) != 0 : ((inString >> (count - 1)) & 1) != 0;
        i += count;
        continue;
      }
      for (std::uint64_t events = (opens | closes | commas) & LowBits(count); events != 0;
           events &= events - 1) {
        const std::size_t k = static_cast<std::size_t>(__builtin_ctzll(events));
        const char c = block[k];
        if (c == ',') {
          if (depth_ == 2 && offset + i + k - chunkStart_ >= chunkBytes_) {
            EmitChunk(offset + i + k, false);
            chunkStart_ = offset + i + k + 1;
          }
        } else if (c == '[' || c == '{') {
          if (++depth_ > kMaxJsonNesting) return Stop(Verdict::kFault, size);
        } else if (depth_ <= 2) {
          // The array's end; a "}" here is a fault of the text.
          if (c != ']' || depth_ < 2) return Stop(Verdict::kFault, size);
          depth_ = 1;
          EmitChunk(offset + i + k, true);
          inList_ = false;
          inString_ = false;
          escaped_ = false;
          skeleton_ += ']';
          return i + k + 1;
        } else {
          --depth_;
        }
      }
      inString_ = count == 64 ? (inString >> 63) != 0 : ((inString >> (count - 1)) & 1) != 0;
      i += count;
    }
    return i;
  }
  static std::uint64_t LowBits(std::size_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
  }

  // Outside the chunked arrays: one byte, or a run of white space.
  std::size_t SkeletonByte(const char* data, std::size_t size, std::size_t i, std::size_t offset) {
    const char c = data[i];
    if (skeleton_.size() > kMaxSkeletonBytes) return Stop(Verdict::kUnsuited, size);
    if (inString_) {
      skeleton_ += c;
      if (escaped_) {
        escaped_ = false;
      } else if (c == '\\') {
        escaped_ = true;
        if (depth_ == 1) keyEscaped_ = true;
      } else if (c == '"') {
        inString_ = false;
      } else if (depth_ == 1) {
        if (keySize_ < sizeof key_) key_[keySize_] = c;
        ++keySize_;
      }
      return i + 1;
    }
    const std::uint8_t kind = kClasses[static_cast<unsigned char>(c)];
    if (kind == kSpace) {
      pendingSpace_ = true;
      while (++i < size && kClasses[static_cast<unsigned char>(data[i])] == kSpace) {
      }
      return i;
    }
    // The root must be an object, with nothing after it.
    if (!started_) {
      if (c != '{') return Stop(Verdict::kFault, size);
      started_ = true;
    } else if (depth_ == 0) {
      return Stop(Verdict::kFault, size);
    }
    if (pendingSpace_) skeleton_ += ' ';
    pendingSpace_ = false;
    skeleton_ += c;
    if (kind == kQuote) {
      inString_ = true;
      keySize_ = 0;
      keyEscaped_ = false;
    } else if (kind == kOpen) {
      if (++depth_ > kMaxJsonNesting) return Stop(Verdict::kFault, size);
      // An array at the top level, after its key (the last string read
      // at that level). A key with escapes might spell either name: such
      // a file is left to the one-thread reader.
      if (c == '[' && depth_ == 2) {
        if (keyEscaped_) return Stop(Verdict::kUnsuited, size);
        const std::string_view key(key_, std::min(keySize_, sizeof key_));
        if (keySize_ <= sizeof key_ && (key == "streams" || key == "lines")) {
          lists_.push_back(key == "lines" ? ListKind::kLines : ListKind::kStreams);
          inList_ = true;
          listStart_ = chunkStart_ = offset + i + 1;
        }
      }
    } else if (kind == kClose) {
      --depth_;
    }
    return i + 1;
  }

  void EmitChunk(std::size_t end, bool last) {
    Chunk chunk;
    chunk.offset = chunkStart_;
    chunk.size = end - chunkStart_;
    chunk.list = static_cast<std::ptrdiff_t>(lists_.size()) - 1;
    if (!lists_.empty()) chunk.kind = lists_.back();
    chunk.mayBeEmpty = last && chunkStart_ == listStart_;
    chunks_.push_back(std::move(chunk));
  }

  std::size_t Stop(Verdict verdict, std::size_t size) {
    verdict_ = verdict;
    return size;
  }

  const std::size_t chunkBytes_;
  bool fastScan_ = false;  // the 32-byte scan of plain blocks
  std::vector<Chunk> chunks_;
  std::vector<ListKind> lists_;  // the chunked arrays it opened
  Verdict verdict_ = Verdict::kGoing;
  std::string skeleton_;
  std::size_t depth_ = 0;
  bool started_ = false, inString_ = false, escaped_ = false, pendingSpace_ = false;
  bool inList_ = false;
  std::size_t listStart_ = 0, chunkStart_ = 0;
  // The first bytes of the last string at the top level.
  char key_[8] = {};
  std::size_t keySize_ = 0;
  bool keyEscaped_ = false;
};

// ---- The chunks between the pass, the workers and the join.

class ChunkQueue {
 public:
  // Workers read ahead of the join by at most a few chunks each: a chunk
  // waiting for the join holds its part's lists (some 40 bytes a line),
  // its items are in the project already.
  ChunkQueue(const ByteSource& source, const ProjectBuilder& whole, unsigned threads)
      : source_(source), whole_(whole), window_(4 * std::size_t{threads} + 2) {}

  // The chunks in file order, all of them before the workers start (a
  // chunk read already, by the pass, is never claimed).
  void Push(Chunk&& chunk) {
    std::lock_guard<std::mutex> lock(mutex_);
    chunk.claimed = chunk.done;
    chunks_.push_back(std::move(chunk));
  }
  // Where each chunked array's chunks start, for the reserve of its tables
  // (Join::ReserveAhead).
  void EndOfChunks() {
    std::lock_guard<std::mutex> lock(mutex_);
    for (std::size_t k = 0; k < chunks_.size(); ++k)
      if (k == 0 || chunks_[k].list != chunks_[k - 1].list) firstOfList_.push_back(k);
  }
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopped_ = true;
    }
    changed_.notify_all();
  }

  // A worker: reads chunks until there are none left or the reading stops.
  void Work(minihost::Project& project) {
    ChunkReader reader(project);
    while (Chunk* chunk = Claim()) Read(*chunk, reader);
  }

  // Chunk `index`, read; nullptr if there is no such chunk. While a
  // worker reads it, the calling thread reads the next chunks no one has
  // taken (on 2 CPUs the join would otherwise wait for the one worker).
  Chunk* Wait(std::size_t index, ChunkReader& reader) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
      if (index >= chunks_.size()) return nullptr;
      if (chunks_[index].done) return &chunks_[index];
      Chunk* next = chunks_[index].claimed ? Next() : &chunks_[index];
      if (next != nullptr) {
        next->claimed = true;
        lock.unlock();
        Read(*next, reader);
        lock.lock();
        continue;
      }
      changed_.wait(lock);
    }
  }

  // The first chunk of chunked array `list` once it is read; nullptr
  // before, or if there is no such array.
  const Chunk* FirstIfRead(std::size_t list) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (list >= firstOfList_.size()) return nullptr;
    const Chunk& first = chunks_[firstOfList_[list]];
    return first.done ? &first : nullptr;
  }

  // After its join: the chunk's part is freed.
  void Release(Chunk& chunk) {
    chunk.part.reset();
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++joined_;
    }
    changed_.notify_all();
  }

 private:
  // The next chunk to claim in file order, if the window of chunks read
  // ahead of the join allows it; nullptr if none may be read now.
  Chunk* Next() {
    while (nextToClaim_ < chunks_.size() && chunks_[nextToClaim_].claimed) ++nextToClaim_;
    if (nextToClaim_ == chunks_.size() || nextToClaim_ >= joined_ + window_) return nullptr;
    return &chunks_[nextToClaim_];
  }

  // The next chunk for a worker; nullptr when there is none left to read
  // or the reading stops.
  Chunk* Claim() {
    std::unique_lock<std::mutex> lock(mutex_);
    Chunk* next = nullptr;
    changed_.wait(lock, [&] {
      if (stopped_) return true;
      next = Next();
      return next != nullptr || nextToClaim_ == chunks_.size();
    });
    if (stopped_ || next == nullptr) return nullptr;
    next->claimed = true;
    return next;
  }

  void Read(Chunk& chunk, ChunkReader& reader) {
    ReadChunk(chunk, reader, whole_, source_);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      chunk.done = true;
    }
    changed_.notify_all();
  }

  const ByteSource& source_;
  const ProjectBuilder& whole_;
  const std::size_t window_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Chunk> chunks_;              // references stay valid as it grows
  std::vector<std::size_t> firstOfList_;  // the index of each array's first chunk
  std::size_t nextToClaim_ = 0, joined_ = 0;
  bool stopped_ = false;
};

// Elements of an array of `listBytes`, estimated from its first chunk:
// exact when that chunk is the whole array, else scaled by its bytes per
// element. Never more than one element per kMinElementBytes, so that a
// first chunk of tiny elements ahead of large ones cannot reserve tables
// out of proportion to the file: the tables take 16 bytes a slot, at most
// 2.5 slots an item, so the most they can be oversized by is 0.8 times the
// array's bytes. (A line naming its stream, `{"name": "L-1", "stream":
// "S-1"}`, takes some 40 bytes; a short estimate only grows the tables as
// they would grow without it.)
std::size_t EstimatedElements(std::size_t listBytes, const Chunk& first) {
  constexpr std::size_t kMinElementBytes = 48;
  if (first.size == 0 || first.size >= listBytes) return first.elements;
  const double scaled = static_cast<double>(first.elements) * static_cast<double>(listBytes) /
                        static_cast<double>(first.size);
  return std::min(static_cast<std::size_t>(scaled), listBytes / kMinElementBytes);
}

// The parts of each chunked array, joined into the builder where the
// skeleton's walk meets the (empty) array, in file order.
class Join final : public ListSplice {
 public:
  // `listBytes`: the bytes of each chunked array's elements, in file order.
  Join(ChunkQueue& queue, const std::vector<ListKind>& lists, std::vector<std::size_t> listBytes,
       ProjectBuilder& builder, ChunkReader& reader)
      : queue_(queue),
        lists_(lists),
        listBytes_(std::move(listBytes)),
        builder_(builder),
        reader_(reader) {}

  void AfterList(std::string_view list) override {
    const ListKind kind = list == "lines" ? ListKind::kLines : ListKind::kStreams;
    if (nextList_ >= lists_.size() || lists_[nextList_] != kind) throw FastPathFailed{};
    std::size_t base = 0;  // the index of the chunk's first element in its array
    while (true) {
      ReserveAhead();
      Chunk* chunk = queue_.Wait(nextChunk_, reader_);
      if (chunk == nullptr || chunk->list != static_cast<std::ptrdiff_t>(nextList_)) break;
      if (chunk->failed) throw FastPathFailed{};
      if (!chunk->joined) {
        if (base == 0 && reservedAhead_ != nextList_) Reserve(nextList_, *chunk);
        builder_.Join(*chunk->part, base);
      }
      base += chunk->elements;
      queue_.Release(*chunk);
      ++nextChunk_;
    }
    ++nextList_;
  }
  bool AllJoined() const { return nextList_ == lists_.size(); }

 private:
  // The registries sized once ahead of the inserts, not grown and rehashed
  // a dozen times on the way to 100,000 items.
  void Reserve(std::size_t list, const Chunk& first) {
    const std::size_t estimate = EstimatedElements(listBytes_[list], first);
    builder_.ReserveItems(lists_[list] == ListKind::kStreams ? estimate : 0,
                          lists_[list] == ListKind::kLines ? estimate : 0);
  }
  // The next array's tables reserved while this one's are joined, as soon
  // as its first chunk is read (the workers read a window of chunks ahead
  // of the join), when it is the first array of its kind (so that the
  // sizes asked are those its own join would ask): on 7 CPUs the reserve
  // of the lines took 1.7 ms of the calling thread between the two joins,
  // while the workers waited.
  void ReserveAhead() {
    const std::size_t next = nextList_ + 1;
    if (next >= lists_.size() || reservedAhead_ == next) return;
    for (std::size_t k = 0; k < next; ++k)
      if (lists_[k] == lists_[next]) return;
    const Chunk* first = queue_.FirstIfRead(next);
    if (first == nullptr || first->failed || first->joined) return;
    Reserve(next, *first);
    reservedAhead_ = next;
  }

  ChunkQueue& queue_;
  const std::vector<ListKind>& lists_;
  const std::vector<std::size_t> listBytes_;
  ProjectBuilder& builder_;
  ChunkReader& reader_;  // for the chunks the calling thread reads itself
  std::size_t nextList_ = 0, nextChunk_ = 0;
  std::size_t reservedAhead_ = SIZE_MAX;  // the array reserved ahead, if any
};

// Stops and joins the workers however the reading ends.
class Workers {
 public:
  Workers(ChunkQueue& queue, unsigned count, minihost::Project& project) : queue_(queue) {
    for (unsigned k = 0; k < count; ++k)
      threads_.emplace_back([this, &project] { queue_.Work(project); });
  }
  ~Workers() {
    queue_.Stop();
    for (std::thread& thread : threads_) thread.join();
  }

 private:
  ChunkQueue& queue_;
  std::vector<std::thread> threads_;
};

}  // namespace

namespace {

// Where a segment of the pass may start: just after the first comma from
// `nominal` on between a "}" and a "{" (white space aside), which is most
// likely a comma between two elements of a chunked array; SIZE_MAX if
// there is none within a window.
std::size_t FindCut(const ByteSource& source, const char* bytes, std::size_t nominal) {
  constexpr std::size_t kWindowBytes = 64 << 10;
  if (nominal >= source.size) return SIZE_MAX;
  const std::size_t windowSize = std::min(kWindowBytes, source.size - nominal);
  std::string copy;
  if (bytes == nullptr) {
    copy.resize(windowSize);
    source.read(nominal, windowSize, copy.data());
  }
  const std::string_view window =
      bytes != nullptr ? std::string_view(bytes + nominal, windowSize) : copy;
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  for (std::size_t at = 0; at < window.size(); ++at) {
    if (window[at] != ',') continue;
    std::size_t before = at, after = at + 1;
    while (before > 0 && space(window[before - 1])) --before;
    while (after < window.size() && space(window[after])) ++after;
    if (before > 0 && window[before - 1] == '}' && after < window.size() && window[after] == '{')
      return nominal + at + 1;
  }
  return SIZE_MAX;
}

struct ScanResult {
  Scanner::Verdict verdict = Scanner::Verdict::kGoing;
  std::string skeleton;
  std::vector<ListKind> lists;
  std::vector<Chunk> chunks;
};

// On one thread, a chunk's part joined into the whole as soon as it is
// read, so that no part waits for the skeleton's walk: the parts of a
// 100,000-line project held some 56 bytes a line in vectors grown chunk by
// chunk. Measured (tarnix size on the generated 100,000-line project,
// --brief --format json --jobs 1, perf stat, 3 runs each): page faults
// 3,856 before, 1,797 after; peak 54.7 / 49.9 MiB. Each array's tables are reserved at its first
// chunk for the elements the rest of the file would hold at that chunk's
// density (the array's end is not known yet). Joining ahead of the
// skeleton's walk gives the same project: the skeleton's calls on the
// builder (the settings, the simulation case) touch nothing a join does
// but the lists of parents and volume flows, whose order matters only to
// which fault is named, and any fault reruns the precise reader.
struct EarlyJoin {
  ProjectBuilder& whole;
  ChunkReader& reader;  // its parts, kept for its next chunks
  std::size_t fileSize;
  std::ptrdiff_t list = -1;  // the array joined last
  std::size_t base = 0;      // the index of the next element in that array
  bool stopped = false;      // a chunk failed: the rest are not read

  void Add(Chunk& chunk) {
    try {
      if (chunk.list != list) {
        list = chunk.list;
        base = 0;
        const std::size_t estimate = EstimatedElements(fileSize - chunk.offset, chunk);
        whole.ReserveItems(chunk.kind == ListKind::kStreams ? estimate : 0,
                           chunk.kind == ListKind::kLines ? estimate : 0);
      }
      whole.Join(*chunk.part, base);
      base += chunk.elements;
      reader.KeepPart(std::move(chunk.part));
      chunk.joined = true;
    } catch (...) {
      chunk.failed = true;
    }
  }
};

// The pass in one segment, on one thread, reading each chunk as soon as
// it is found from the bytes the pass read, so that the file is read
// once and each chunk parsed where it lies: the window keeps the bytes of
// the chunk under way and the one before them, where the chunk's "[" is
// written (its "]" goes over the comma or bracket after it, which the
// next chunk overwrites in turn). Each chunk is joined once read.
void ScanReading(const ByteSource& source, Scanner& scanner, ChunkReader& reader,
                 ProjectBuilder& whole, std::size_t blockBytes) {
  EarlyJoin join{whole, reader, source.size};
  // The window takes a few blocks before the chunk under way is moved to
  // its front, so that few of its bytes are moved more than once.
  const std::size_t windowBytes = 4 * blockBytes + simdjson::SIMDJSON_PADDING;
  // The bytes from `windowOffset` to `windowEnd`, then the parser's
  // padding, zeroed; the rest is not written (nor read) before it is read
  // into.
  std::unique_ptr<char[]> window;
  std::size_t windowSize = 0, windowOffset = 0, windowEnd = 0, read = 0;
  for (std::size_t offset = 0; offset < source.size; offset += blockBytes) {
    const std::size_t count = std::min(blockBytes, source.size - offset);
    if (windowEnd - windowOffset + count + simdjson::SIMDJSON_PADDING > windowSize) {
      // The byte before the chunk under way on; none of the ones before.
      const std::size_t open = scanner.OpenChunkStart(windowEnd);
      const std::size_t keepFrom = std::max(windowOffset, std::max<std::size_t>(open, 1) - 1);
      const std::size_t kept = windowEnd - keepFrom;
      const std::size_t needed = kept + count + simdjson::SIMDJSON_PADDING;
      if (windowSize < needed) {
        // Grown by doubling: a chunk of many blocks (one huge element) is
        // moved a few times, not once a block.
        const std::size_t grown = std::max({needed, windowBytes, 2 * windowSize});
        std::unique_ptr<char[]> larger(new char[grown]);
        if (kept != 0) std::memcpy(larger.get(), window.get() + (keepFrom - windowOffset), kept);
        window = std::move(larger);
        windowSize = grown;
      } else {
        std::memmove(window.get(), window.get() + (keepFrom - windowOffset), kept);
      }
      windowOffset = keepFrom;
    }
    char* at = window.get() + (offset - windowOffset);
    source.read(offset, count, at);
    windowEnd = offset + count;
    std::memset(at + count, 0, simdjson::SIMDJSON_PADDING);
    if (scanner.Feed(at, count, offset) != Scanner::Verdict::kGoing) return;
    std::vector<Chunk>& chunks = scanner.Chunks();
    for (; read < chunks.size(); ++read) {
      Chunk& chunk = chunks[read];
      chunk.done = true;
      if (join.stopped) {
        chunk.failed = true;
        continue;
      }
      // Its "]" is at most the last byte read: the padding follows it.
      char* text = window.get() + (chunk.offset - 1 - windowOffset);
      text[0] = '[';
      text[chunk.size + 1] = ']';
      ParseChunk(chunk, reader, whole, text,
                 windowEnd + simdjson::SIMDJSON_PADDING - (chunk.offset - 1));
      if (!chunk.failed) join.Add(chunk);
      join.stopped = chunk.failed;
    }
  }
}

// The pass over the whole file, in segments on up to `threads` threads.
// Each segment after the first is scanned as if it started between two
// elements of a chunked array; the segments are joined only when each one
// ends in that state, which proves the next one's start by induction from
// the first (which starts at the start of the file). Otherwise the pass
// is run again on one thread. With `reader`, a pass of one segment reads
// the chunks too (ScanReading).
ScanResult Scan(const ByteSource& source, const BytesInPlace& inPlace,
                const ChunkedOptions& options, unsigned threads, ChunkReader* reader = nullptr,
                ProjectBuilder* whole = nullptr) {
  const char* bytes = inPlace.bytes;
  std::vector<std::size_t> starts{0};
  const std::size_t blockBytes = std::max<std::size_t>(options.blockBytes, 1);
  const std::size_t segmentBytes =
      options.segmentBytes ? options.segmentBytes : source.size / threads + 1;
  // One thread scans in one segment, unless told otherwise (as tests and
  // fuzzing do, to try many cuts).
  for (std::size_t nominal = segmentBytes;
       (threads > 1 || options.segmentBytes != 0) && nominal < source.size;
       nominal += segmentBytes) {
    const std::size_t cut = FindCut(source, bytes, std::max(nominal, starts.back()));
    if (cut == SIZE_MAX) break;
    if (cut > starts.back()) starts.push_back(cut);
  }
  std::vector<Scanner> scanners;
  scanners.reserve(starts.size());
  for (std::size_t k = 0; k < starts.size(); ++k) scanners.emplace_back(options.chunkBytes);
  std::vector<char> joined(starts.size(), 0);  // not vector<bool>: written by several threads
  std::atomic<std::size_t> next{0};
  std::atomic<bool> readFailed{false};
  auto scanSegments = [&] {
    std::string block;
    for (std::size_t k; (k = next.fetch_add(1)) < starts.size();) {
      Scanner& scanner = scanners[k];
      const std::size_t begin = starts[k];
      // A segment ends before the comma the next one starts after.
      const std::size_t end = k + 1 < starts.size() ? starts[k + 1] - 1 : source.size;
      if (k > 0) scanner.StartInList(begin);
      try {
        if (reader && starts.size() == 1) {
          ScanReading(source, scanner, *reader, *whole, blockBytes);
          joined[k] = true;
          continue;
        }
        if (bytes != nullptr) {
          // The pages read are given back every few MiB (they are the
          // file's: any read again is read from the page cache again), so
          // that the mapping adds no more than that to the memory taken.
          constexpr std::size_t kDropBytes = std::size_t{4} << 20;
          for (std::size_t offset = begin; offset < end; offset += kDropBytes) {
            const std::size_t count = std::min(kDropBytes, end - offset);
            if (scanner.Feed(bytes + offset, count, offset) != Scanner::Verdict::kGoing) break;
            if (inPlace.drop) inPlace.drop(offset, offset + count);
          }
        } else {
          for (std::size_t offset = begin; offset < end; offset += blockBytes) {
            const std::size_t count = std::min(blockBytes, end - offset);
            if (block.size() < count) block.resize(count);
            source.read(offset, count, block.data());
            if (scanner.Feed(block.data(), count, offset) != Scanner::Verdict::kGoing) break;
          }
        }
      } catch (...) {
        readFailed = true;
      }
      joined[k] = k + 1 < starts.size() ? scanner.CutAt(end) : true;
    }
  };
  {
    std::vector<std::thread> helpers;
    const std::size_t helperCount = std::min<std::size_t>(threads, starts.size()) - 1;
    for (std::size_t k = 0; k < helperCount; ++k) helpers.emplace_back(scanSegments);
    scanSegments();
    for (std::thread& helper : helpers) helper.join();
  }
  ScanResult result;
  if (readFailed) {
    result.verdict = Scanner::Verdict::kFault;
    return result;
  }
  for (std::size_t k = 0; k < starts.size(); ++k) {
    Scanner& scanner = scanners[k];
    // Segment k's start is proven here: a fault it found is the text's.
    const Scanner::Verdict verdict =
        k + 1 < starts.size() ? scanner.Feed(nullptr, 0, 0) : scanner.Finish();
    if (verdict != Scanner::Verdict::kGoing) {
      result.verdict = verdict;
      return result;
    }
    if (!joined[k]) {
      // A cut that was no boundary between elements: one segment, then.
      ChunkedOptions oneSegment = options;
      oneSegment.segmentBytes = 0;
      return Scan(source, inPlace, oneSegment, 1);
    }
    const std::ptrdiff_t before = static_cast<std::ptrdiff_t>(result.lists.size());
    for (Chunk& chunk : scanner.Chunks()) {
      chunk.list += before;
      if (chunk.list < 0) {  // cannot be, after a joined segment; a fault all the same
        result.verdict = Scanner::Verdict::kFault;
        return result;
      }
      chunk.kind = chunk.list >= before
                       ? scanner.Lists()[static_cast<std::size_t>(chunk.list - before)]
                       : result.lists[static_cast<std::size_t>(chunk.list)];
      result.chunks.push_back(std::move(chunk));
    }
    result.lists.insert(result.lists.end(), scanner.Lists().begin(), scanner.Lists().end());
    result.skeleton += scanner.Skeleton();
  }
  if (result.skeleton.size() > kMaxSkeletonBytes) result.verdict = Scanner::Verdict::kUnsuited;
  return result;
}

}  // namespace

ChunkedOutcome ReadChunked(const ByteSource& source, const std::string& file,
                           const ChunkedOptions& options, LoadedProject& loaded,
                           const BytesInPlace& inPlace) {
  // A small file is read on the calling thread alone.
  const unsigned threads = static_cast<unsigned>(
      std::clamp<std::size_t>(source.size / std::max<std::size_t>(options.chunkBytes, 1), 1,
                              std::max(options.threads, 1u)));
  // The builder of the whole outlives the threads that make its items.
  ProjectBuilder builder(file);
  minihost::Project& project = builder.HostProject();
  ChunkReader callingReader(project);  // the chunks the calling thread reads
  // On one thread the pass reads the chunks as it finds them.
  ScanResult scan = threads == 1 ? Scan(source, {}, options, 1, &callingReader, &builder)
                                 : Scan(source, inPlace, options, threads);
  if (inPlace.release) inPlace.release();
  if (scan.verdict == Scanner::Verdict::kFault) return ChunkedOutcome::kFault;
  if (scan.verdict == Scanner::Verdict::kUnsuited) return ChunkedOutcome::kUnsuited;
  std::vector<std::size_t> listBytes(scan.lists.size(), 0);
  for (const Chunk& chunk : scan.chunks)
    listBytes[static_cast<std::size_t>(chunk.list)] += chunk.size;
  ChunkQueue queue(source, builder, threads);
  for (Chunk& chunk : scan.chunks) queue.Push(std::move(chunk));
  queue.EndOfChunks();
  {
    Workers workers(queue, threads - 1, project);
    try {
      std::string& skeleton = scan.skeleton;
      const std::size_t skeletonSize = skeleton.size();
      skeleton.resize(skeletonSize + simdjson::SIMDJSON_PADDING, '\0');
      // Its own parser: the calling thread's reads chunks during this walk.
      ondemand::parser parser;
      ondemand::document document = Get(parser.iterate(
          simdjson::padded_string_view(skeleton.data(), skeletonSize, skeleton.size())));
      Join join(queue, scan.lists, std::move(listBytes), builder, callingReader);
      Walker<OnDemandNode>(builder, &join).Project(OnDemandNode(Get(document.get_value())));
      ExpectDocumentEnd(document);
      if (!join.AllJoined()) return ChunkedOutcome::kFault;
      loaded = builder.Finish();
      return ChunkedOutcome::kRead;
    } catch (const FastPathFailed&) {
    } catch (const ReadError&) {
      // A fault of the content, or the file could not be read: the
      // precise reader reads it again and says which.
    }
  }
  return ChunkedOutcome::kFault;
}

}  // namespace tarnix::tool::project
