// Every pixel kernel of the texture conversions and the DXT decoders, with its variants side
// by side: the scalar loop, which defines the result, and the vector paths, which must write
// the same bytes. A kernel instantiated for an instruction set L takes every path up to L;
// table() hands out one instantiation per set, and the seam's entry points and tests pick one.
// The vector paths handle whole groups and leave the rest to the scalar loop, which reads no
// byte past the n pixels of the source.

#include "dat/src/file_type/kernel_table.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define QV_X86 1
#else
#define QV_X86 0
#endif

#include "dat/file_type/dxt.hpp"
#include "dat/little_endian.hpp"

namespace dat::kernels {

namespace {

// Output pixels are handled as little-endian words: R in the low byte, A in the high byte.
// A colour 0xAARRGGBB becomes the word of bytes R, G, B, A by swapping R and B.
std::uint32_t swap_red_blue(std::uint32_t c) {
  return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

// ---------------------------------------------------------------------------------------
// Direct formats.

// A8 and L8: the byte is grey, opaque.
template <Isa L>
void grey_pixels(const std::uint8_t* s, std::uint8_t* d, std::uint64_t n) {
  std::uint64_t i = 0;
#if defined(__SSE2__)
  if constexpr (L >= Isa::Sse2) {
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
    for (; i + 16 <= n; i += 16) {
      const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
      const __m128i lo = _mm_unpacklo_epi8(g, g);
      const __m128i hi = _mm_unpackhi_epi8(g, g);
      auto* out = reinterpret_cast<__m128i*>(d + 4 * i);
      _mm_storeu_si128(out, _mm_or_si128(_mm_unpacklo_epi16(lo, lo), alpha));
      _mm_storeu_si128(out + 1, _mm_or_si128(_mm_unpackhi_epi16(lo, lo), alpha));
      _mm_storeu_si128(out + 2, _mm_or_si128(_mm_unpacklo_epi16(hi, hi), alpha));
      _mm_storeu_si128(out + 3, _mm_or_si128(_mm_unpackhi_epi16(hi, hi), alpha));
    }
  }
#endif
  for (; i < n; ++i) store_le32(d + 4 * i, s[i] * 0x010101u | 0xFF000000u);
}

#if QV_X86
__attribute__((target("ssse3"))) std::uint64_t bgra_pixels_ssse3(const std::uint8_t* s,
                                                                  std::uint8_t* d, std::uint64_t n) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
  std::uint64_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i), _mm_shuffle_epi8(v, order));
  }
  return i;
}
#endif

// A8R8G8B8: bytes B, G, R, A become R, G, B, A.
template <Isa L>
void bgra_pixels(const std::uint8_t* s, std::uint8_t* d, std::uint64_t n) {
  std::uint64_t i = 0;
#if QV_X86
  if constexpr (L >= Isa::Ssse3) i = bgra_pixels_ssse3(s, d, n);
#endif
#if defined(__SSE2__)
  if constexpr (L >= Isa::Sse2) {
    const __m128i green_alpha = _mm_set1_epi32(static_cast<int>(0xFF00FF00u));
    for (; i + 4 <= n; i += 4) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i));
      // Blue and red are the low bytes of each pixel's two 16-bit halves: swap the halves.
      __m128i rb = _mm_andnot_si128(green_alpha, v);
      rb = _mm_shufflehi_epi16(_mm_shufflelo_epi16(rb, _MM_SHUFFLE(2, 3, 0, 1)),
                               _MM_SHUFFLE(2, 3, 0, 1));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 4 * i),
                       _mm_or_si128(rb, _mm_and_si128(v, green_alpha)));
    }
  }
#endif
  for (; i < n; ++i) store_le32(d + 4 * i, swap_red_blue(load_le32(s + 4 * i)));
}

// Three-byte pixels, opaque: R8G8B8 stores B, G, R; B8G8R8 stores R, G, B.
template <bool kBlueFirst>
void rgb_pixels_scalar(const std::uint8_t* s, std::uint8_t* d, std::uint64_t begin,
                       std::uint64_t n) {
  std::uint64_t i = begin;
  // A 4-byte load per pixel takes one byte of the next pixel; the last pixel is read bytewise.
  for (; i + 1 < n; ++i) {
    const std::uint32_t v = load_le32(s + 3 * i);
    const std::uint32_t rgb = kBlueFirst ? __builtin_bswap32(v) >> 8 : v & 0x00FFFFFFu;
    store_le32(d + 4 * i, rgb | 0xFF000000u);
  }
  for (; i < n; ++i) {
    const std::uint8_t* p = s + 3 * i;
    const std::uint32_t r = kBlueFirst ? p[2] : p[0], b = kBlueFirst ? p[0] : p[2];
    store_le32(d + 4 * i, r | (std::uint32_t{p[1]} << 8) | (b << 16) | 0xFF000000u);
  }
}

#if QV_X86
// Sixteen pixels (48 source bytes) per round with byte shuffles.
template <bool kBlueFirst>
__attribute__((target("ssse3"))) std::uint64_t rgb_pixels_ssse3(const std::uint8_t* s,
                                                                 std::uint8_t* d, std::uint64_t n) {
  const __m128i order = kBlueFirst
                            ? _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1)
                            : _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  std::uint64_t i = 0;
  for (; i + 16 <= n; i += 16) {
    const auto* in = reinterpret_cast<const __m128i*>(s + 3 * i);
    const __m128i a = _mm_loadu_si128(in), b = _mm_loadu_si128(in + 1), c = _mm_loadu_si128(in + 2);
    auto* out = reinterpret_cast<__m128i*>(d + 4 * i);
    _mm_storeu_si128(out, _mm_or_si128(_mm_shuffle_epi8(a, order), alpha));
    _mm_storeu_si128(out + 1, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), order), alpha));
    _mm_storeu_si128(out + 2, _mm_or_si128(_mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), order), alpha));
    _mm_storeu_si128(out + 3, _mm_or_si128(_mm_shuffle_epi8(_mm_srli_si128(c, 4), order), alpha));
  }
  return i;
}
#endif

template <bool kBlueFirst, Isa L>
void rgb_pixels(const std::uint8_t* s, std::uint8_t* d, std::uint64_t n) {
  std::uint64_t done = 0;
#if QV_X86
  if constexpr (L >= Isa::Ssse3) done = rgb_pixels_ssse3<kBlueFirst>(s, d, n);
#endif
  rgb_pixels_scalar<kBlueFirst>(s, d, done, n);
}

// ---------------------------------------------------------------------------------------
// Paletted formats: each index picks its output word from `w`.

// The output never overlaps the source or the words (it is a fresh buffer); saying so lets
// the compiler vectorise the loop as it did when the loop was inlined into its caller.
void palette_pixels_16(const std::uint8_t* __restrict s, const std::uint32_t* __restrict w,
                       std::uint8_t* __restrict d, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) store_le32(d + 4 * i, w[load_le16(s + 2 * i)]);
}

#if QV_X86
// g++ 12 warns about an unset temporary inside its own _mm512_shuffle_i64x2 (a false
// positive of the intrinsic's header, not of this code).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// Sixty-four P8 pixels per round: each output byte is looked up in registers, in the 256-byte
// plane of its channel, then the four planes are interleaved into pixels.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) std::uint64_t palette_pixels_8_vbmi(
    const std::uint8_t* s, const std::uint32_t* w, std::size_t colours, std::uint8_t* d,
    std::uint64_t n) {
  alignas(64) std::uint8_t planes[4][256] = {};
  for (std::size_t k = 0; k < colours; ++k)
    for (int c = 0; c < 4; ++c) planes[c][k] = static_cast<std::uint8_t>(w[k] >> (8 * c));
  __m512i quarter[4][4];
  for (int c = 0; c < 4; ++c)
    for (int q = 0; q < 4; ++q) quarter[c][q] = _mm512_load_si512(planes[c] + 64 * q);
  std::uint64_t i = 0;
  for (; i + 64 <= n; i += 64) {
    const __m512i x = _mm512_loadu_si512(s + i);
    const __mmask64 upper = _mm512_movepi8_mask(x);  // index bit 7: colours 128 to 255
    __m512i ch[4];
    for (int c = 0; c < 4; ++c) {
      const __m512i lo = _mm512_permutex2var_epi8(quarter[c][0], x, quarter[c][1]);
      const __m512i hi = _mm512_permutex2var_epi8(quarter[c][2], x, quarter[c][3]);
      ch[c] = _mm512_mask_blend_epi8(upper, lo, hi);
    }
    // Interleave within each 128-bit lane, then put the lanes' pixels in order.
    const __m512i rg_lo = _mm512_unpacklo_epi8(ch[0], ch[1]), rg_hi = _mm512_unpackhi_epi8(ch[0], ch[1]);
    const __m512i ba_lo = _mm512_unpacklo_epi8(ch[2], ch[3]), ba_hi = _mm512_unpackhi_epi8(ch[2], ch[3]);
    const __m512i p0 = _mm512_unpacklo_epi16(rg_lo, ba_lo), p1 = _mm512_unpackhi_epi16(rg_lo, ba_lo);
    const __m512i p2 = _mm512_unpacklo_epi16(rg_hi, ba_hi), p3 = _mm512_unpackhi_epi16(rg_hi, ba_hi);
    const __m512i t0 = _mm512_shuffle_i64x2(p0, p1, 0x44), t1 = _mm512_shuffle_i64x2(p0, p1, 0xEE);
    const __m512i t2 = _mm512_shuffle_i64x2(p2, p3, 0x44), t3 = _mm512_shuffle_i64x2(p2, p3, 0xEE);
    _mm512_storeu_si512(d + 4 * i, _mm512_shuffle_i64x2(t0, t2, 0x88));
    _mm512_storeu_si512(d + 4 * i + 64, _mm512_shuffle_i64x2(t0, t2, 0xDD));
    _mm512_storeu_si512(d + 4 * i + 128, _mm512_shuffle_i64x2(t1, t3, 0x88));
    _mm512_storeu_si512(d + 4 * i + 192, _mm512_shuffle_i64x2(t1, t3, 0xDD));
  }
  return i;
}
#pragma GCC diagnostic pop
#endif

template <Isa L>
void palette_pixels_8(const std::uint8_t* s, const std::uint32_t* w, std::size_t colours,
                      std::uint8_t* d, std::uint64_t n) {
  std::uint64_t i = 0;
#if QV_X86
  if constexpr (L >= Isa::Vbmi) {
    if (n >= 64) i = palette_pixels_8_vbmi(s, w, colours, d, n);
  }
#endif
  (void)colours;
  for (; i + 2 <= n; i += 2) {
    const std::uint64_t pair = w[s[i]] | (std::uint64_t{w[s[i + 1]]} << 32);
    std::memcpy(d + 4 * i, &pair, 8);
  }
  for (; i < n; ++i) store_le32(d + 4 * i, w[s[i]]);
}

// The largest index among n pixels of `Step` bytes (little-endian for two).
template <std::size_t Step, Isa L>
std::uint32_t max_index(const std::uint8_t* s, std::uint64_t n) {
  std::uint64_t i = 0;
  std::uint32_t top = 0;
#if defined(__SSE2__)
  if constexpr (L >= Isa::Sse2) {
    // Unsigned maxima by saturating arithmetic (max(a, m) = (a -sat m) + m), four accumulators.
    __m128i m[4] = {_mm_setzero_si128(), _mm_setzero_si128(), _mm_setzero_si128(),
                    _mm_setzero_si128()};
    constexpr std::uint64_t kPerRound = 64 / Step;
    for (; i + kPerRound <= n; i += kPerRound) {
      for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + Step * i + 16 * k));
        m[k] = Step == 1 ? _mm_max_epu8(v, m[k]) : _mm_adds_epu16(_mm_subs_epu16(v, m[k]), m[k]);
      }
    }
    alignas(16) std::uint8_t lanes[64];
    for (int k = 0; k < 4; ++k) _mm_store_si128(reinterpret_cast<__m128i*>(lanes + 16 * k), m[k]);
    for (int b = 0; b < 64; b += static_cast<int>(Step))
      top = std::max<std::uint32_t>(top, Step == 1 ? lanes[b] : lanes[b] | (lanes[b + 1] << 8));
  }
#endif
  for (; i < n; ++i)
    top = std::max<std::uint32_t>(top, Step == 1 ? s[i] : s[2 * i] | (s[2 * i + 1] << 8));
  return top;
}

// ---------------------------------------------------------------------------------------
// DXT blocks.

// Pixels are handled as little-endian u32 words: R in the low byte, A in the high byte, so one
// store writes one RGBA pixel.
constexpr std::uint32_t pack_rgba(unsigned r, unsigned g, unsigned b, unsigned a) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

// The endpoint expansion of expand_rgb565, one table per channel width.
constexpr std::array<std::uint8_t, 32> kFive = [] {
  std::array<std::uint8_t, 32> t{};
  for (unsigned c = 0; c < 32; ++c) t[c] = expand_rgb565(static_cast<std::uint16_t>(c)).b;
  return t;
}();
constexpr std::array<std::uint8_t, 64> kSix = [] {
  std::array<std::uint8_t, 64> t{};
  for (unsigned c = 0; c < 64; ++c) t[c] = expand_rgb565(static_cast<std::uint16_t>(c << 5)).g;
  return t;
}();

// The four colours of a colour block (8 bytes: c0, c1, indices), alpha 255 except for the
// transparent entry of three-colour mode. `three_colour_allowed` is set only for DXT1, which
// switches to three-colour mode when c0 <= c1.
struct ColourPalette {
  std::uint32_t entry[4];
};

inline ColourPalette colour_palette(const std::uint8_t* block, bool three_colour_allowed) {
  const std::uint16_t raw0 = load_le16(block);
  const std::uint16_t raw1 = load_le16(block + 2);
  const unsigned r0 = kFive[raw0 >> 11], g0 = kSix[(raw0 >> 5) & 0x3F], b0 = kFive[raw0 & 0x1F];
  const unsigned r1 = kFive[raw1 >> 11], g1 = kSix[(raw1 >> 5) & 0x3F], b1 = kFive[raw1 & 0x1F];
  ColourPalette p;
  p.entry[0] = pack_rgba(r0, g0, b0, 255);
  p.entry[1] = pack_rgba(r1, g1, b1, 255);
  if (!three_colour_allowed || raw0 > raw1) {
    p.entry[2] = pack_rgba((2u * r0 + r1) / 3, (2u * g0 + g1) / 3, (2u * b0 + b1) / 3, 255);
    p.entry[3] = pack_rgba((r0 + 2u * r1) / 3, (g0 + 2u * g1) / 3, (b0 + 2u * b1) / 3, 255);
  } else {
    p.entry[2] = pack_rgba((r0 + r1) / 2u, (g0 + g1) / 2u, (b0 + b1) / 2u, 255);
    p.entry[3] = 0;
  }
  return p;
}

// The four-colour palette of DXT3 and DXT5 blocks, alpha 0 (their alpha data supplies it),
// and the eight-entry alpha table of DXT5, shifted into the alpha byte. With SSE2 the
// arithmetic runs in 16-bit lanes; the truncating divisions by 3, 5 and 7 become high halves
// of products with 21846, 13108 and 9363, which equal the quotients for every numerator the
// formulas can produce (at most 3 x 255, 5 x 255 and 7 x 255).
template <Isa L>
inline void four_colour_palette(const std::uint8_t* colour_block, std::uint32_t* entry) {
#if defined(__SSE2__)
  if constexpr (L >= Isa::Sse2) {
    const std::uint16_t raw0 = load_le16(colour_block);
    const std::uint16_t raw1 = load_le16(colour_block + 2);
    const __m128i e = _mm_setr_epi16(kFive[raw0 >> 11], kSix[(raw0 >> 5) & 0x3F], kFive[raw0 & 0x1F], 0,
                                     kFive[raw1 >> 11], kSix[(raw1 >> 5) & 0x3F], kFive[raw1 & 0x1F], 0);
    const __m128i c0 = _mm_unpacklo_epi64(e, e);
    const __m128i c1 = _mm_unpackhi_epi64(e, e);
    // Lanes 0-2: 2 x C0 + C1; lanes 4-6: C0 + 2 x C1.
    const __m128i sum = _mm_add_epi16(_mm_mullo_epi16(c0, _mm_setr_epi16(2, 2, 2, 0, 1, 1, 1, 0)),
                                      _mm_mullo_epi16(c1, _mm_setr_epi16(1, 1, 1, 0, 2, 2, 2, 0)));
    const __m128i thirds = _mm_mulhi_epu16(sum, _mm_set1_epi16(21846));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(entry), _mm_packus_epi16(e, thirds));
    return;
  }
#endif
  const ColourPalette pal = colour_palette(colour_block, false);
  for (int k = 0; k < 4; ++k) entry[k] = pal.entry[k] & 0x00FFFFFFu;
}

template <Isa L>
inline void dxt5_alpha_table(const std::uint8_t* block, std::uint32_t* alpha) {
  const unsigned a0 = block[0];
  const unsigned a1 = block[1];
#if defined(__SSE2__)
  if constexpr (L >= Isa::Sse2) {
    const __m128i v0 = _mm_set1_epi16(static_cast<short>(a0));
    const __m128i v1 = _mm_set1_epi16(static_cast<short>(a1));
    // Weights of a0 and a1 for k = 0..7 (k = 0 and 1 give a0 and a1 themselves).
    const __m128i eighths = _mm_mulhi_epu16(
        _mm_add_epi16(_mm_mullo_epi16(v0, _mm_setr_epi16(7, 0, 6, 5, 4, 3, 2, 1)),
                      _mm_mullo_epi16(v1, _mm_setr_epi16(0, 7, 1, 2, 3, 4, 5, 6))),
        _mm_set1_epi16(9363));
    const __m128i sixths = _mm_or_si128(
        _mm_mulhi_epu16(_mm_add_epi16(_mm_mullo_epi16(v0, _mm_setr_epi16(5, 0, 4, 3, 2, 1, 0, 0)),
                                      _mm_mullo_epi16(v1, _mm_setr_epi16(0, 5, 1, 2, 3, 4, 0, 0))),
                        _mm_set1_epi16(13108)),
        _mm_setr_epi16(0, 0, 0, 0, 0, 0, 0, 255));  // k = 6 gives 0, k = 7 gives 255
    const __m128i eight = a0 > a1 ? _mm_set1_epi16(-1) : _mm_setzero_si128();
    const __m128i q = _mm_or_si128(_mm_and_si128(eight, eighths), _mm_andnot_si128(eight, sixths));
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha), _mm_slli_epi32(_mm_unpacklo_epi16(zero, q), 8));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(alpha + 4), _mm_slli_epi32(_mm_unpackhi_epi16(zero, q), 8));
    return;
  }
#endif
  alpha[0] = a0;
  alpha[1] = a1;
  if (a0 > a1) {
    for (unsigned k = 2; k < 8; ++k) alpha[k] = ((8 - k) * a0 + (k - 1) * a1) / 7;
  } else {
    for (unsigned k = 2; k < 6; ++k) alpha[k] = ((6 - k) * a0 + (k - 1) * a1) / 5;
    alpha[6] = 0;
    alpha[7] = 255;
  }
  for (int k = 0; k < 8; ++k) alpha[k] <<= 24;
}

// Block decoders: one block in, sixteen pixels out (pixel p = 4 * row + column), written as
// four rows of 16 bytes `pitch` apart. Each pixel is stored once, straight into place.
template <Isa>
void decode_dxt1_block(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch) {
  const ColourPalette pal = colour_palette(block, true);
  std::uint32_t indices = load_le32(block + 4);
  for (int row = 0; row < 4; ++row, dst += pitch) {
    for (int col = 0; col < 4; ++col, indices >>= 2) store_le32(dst + 4 * col, pal.entry[indices & 3]);
  }
}

// DXT3 alpha, one byte (two pixels' nibbles, low nibble first) at a time: each nibble a
// gives alpha a × 17, already shifted into the alpha byte of its pixel word.
struct AlphaPair {
  std::uint32_t first, second;
};
constexpr std::array<AlphaPair, 256> kAlphaPairs = [] {
  std::array<AlphaPair, 256> t{};
  for (unsigned b = 0; b < 256; ++b) t[b] = AlphaPair{(b & 0xF) * 17u << 24, (b >> 4) * 17u << 24};
  return t;
}();

template <Isa L>
void decode_dxt3_block(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch) {
  alignas(16) std::uint32_t pal[4];  // alpha comes from the alpha data
  four_colour_palette<L>(block + 8, pal);
  std::uint32_t indices = load_le32(block + 12);
  for (int row = 0; row < 4; ++row, dst += pitch) {
    for (int col = 0; col < 4; col += 2, indices >>= 4) {
      const AlphaPair a = kAlphaPairs[block[2 * row + col / 2]];  // pixels 4 * row + col, + 1
      store_le32(dst + 4 * col, pal[indices & 3] | a.first);
      store_le32(dst + 4 * col + 4, pal[(indices >> 2) & 3] | a.second);
    }
  }
}

template <Isa L>
void decode_dxt5_block(const std::uint8_t* block, std::uint8_t* dst, std::size_t pitch) {
  alignas(16) std::uint32_t alpha[8];
  dxt5_alpha_table<L>(block, alpha);
  alignas(16) std::uint32_t pal[4];
  four_colour_palette<L>(block + 8, pal);
  std::uint64_t alpha_indices = load_le64(block) >> 16;  // bytes 2-7 as one 48-bit number
  std::uint32_t indices = load_le32(block + 12);
  for (int row = 0; row < 4; ++row, dst += pitch) {
    for (int col = 0; col < 4; ++col, indices >>= 2, alpha_indices >>= 3) {
      store_le32(dst + 4 * col, pal[indices & 3] | alpha[alpha_indices & 7]);
    }
  }
}

using BlockDecoder = void (*)(const std::uint8_t*, std::uint8_t*, std::size_t);

// Walks the image's blocks, clips the edge blocks and owns the one output allocation.
template <BlockDecoder decode_block, std::size_t block_size>
std::vector<std::uint8_t> decompress(std::span<const std::uint8_t> data, std::uint32_t width,
                                     std::uint32_t height) {
  const std::uint64_t pixels = std::uint64_t{width} * height;
  if (pixels == 0 || pixels > kMaxDecodedPixels) return {};

  std::vector<std::uint8_t> out(pixels * 4);
  const std::size_t pitch = std::size_t{width} * 4;
  const std::uint32_t blocks_x = (width + 3) / 4;  // width <= 2^26 here, so no wrap
  const std::uint32_t blocks_y = (height + 3) / 4;
  const std::uint32_t full_x = width / 4;  // blocks of a row that need no clipping in x
  std::size_t blocks_left = data.size() / block_size;
  const std::uint8_t* src = data.data();
  std::uint8_t edge[64];  // an edge block, decoded whole before it is clipped

  for (std::uint32_t by = 0; by < blocks_y; ++by) {
    const std::uint32_t y0 = by * 4;
    const std::uint32_t rows = std::min<std::uint32_t>(4, height - y0);
    std::uint8_t* row_dst = out.data() + y0 * pitch;
    for (std::uint32_t bx = 0; bx < blocks_x; ++bx, src += block_size) {
      if (blocks_left == 0) return out;  // the data ends before this block
      --blocks_left;
      std::uint8_t* dst = row_dst + std::size_t{bx} * 16;
      if (rows == 4 && bx < full_x) {
        decode_block(src, dst, pitch);
      } else {
        decode_block(src, edge, 16);
        const std::size_t cols = std::min<std::uint32_t>(4, width - bx * 4);
        for (std::uint32_t r = 0; r < rows; ++r) std::memcpy(dst + r * pitch, edge + 16 * r, cols * 4);
      }
    }
  }
  return out;
}

// ---------------------------------------------------------------------------------------
// The tables.

template <Isa L>
constexpr detail::PixelKernels kTable = {
    grey_pixels<L>,
    bgra_pixels<L>,
    rgb_pixels<true, L>,
    rgb_pixels<false, L>,
    palette_pixels_8<L>,
    palette_pixels_16,
    max_index<1, L>,
    max_index<2, L>,
    decompress<decode_dxt1_block<L>, 8>,
    decompress<decode_dxt3_block<L>, 16>,
    decompress<decode_dxt5_block<L>, 16>,
};

// What this build can run at all, and what this CPU can run of it.
std::vector<Isa> find_supported() {
  std::vector<Isa> out{Isa::Scalar};
#if defined(__SSE2__)
  out.push_back(Isa::Sse2);
#if QV_X86
  if (__builtin_cpu_supports("ssse3")) {
    out.push_back(Isa::Ssse3);
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw")) {
      out.push_back(Isa::Vbmi);
    }
  }
#endif
#endif
  return out;
}

const std::vector<Isa>& supported() {
  static const std::vector<Isa> isas = find_supported();
  return isas;
}

}  // namespace

std::string_view isa_name(Isa isa) {
  switch (isa) {
    case Isa::Scalar: return "scalar";
    case Isa::Sse2: return "sse2";
    case Isa::Ssse3: return "ssse3";
    case Isa::Vbmi: return "vbmi";
  }
  return "?";
}

std::span<const Isa> supported_isas() { return supported(); }

Isa best_isa() { return supported().back(); }

const detail::PixelKernels& detail::table(Isa isa) {
  // The sets form a chain (each CPU that runs one runs those before it), so the best one
  // this CPU runs that is not beyond `isa` is the smaller of the two.
  switch (std::min(isa, best_isa())) {
    case Isa::Scalar: return kTable<Isa::Scalar>;
    case Isa::Sse2: return kTable<Isa::Sse2>;
    case Isa::Ssse3: return kTable<Isa::Ssse3>;
    case Isa::Vbmi: return kTable<Isa::Vbmi>;
  }
  return kTable<Isa::Scalar>;
}

}  // namespace dat::kernels
