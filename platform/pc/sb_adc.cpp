/*
 * Mixes the plugged sources and the FM synthesizer into one signal at the card's sample rate, and
 * packs runs of it into 8-bit or 16-bit words. start opens a run: it resets the sample count and
 * makes the sources skip what they played meanwhile. convert then takes successive stretches, and
 * converted_by tells how many samples are due. origin_, rate_ and taken_ fix each sample's
 * instant, while heard_until_ follows the sources across runs. The vector and one-sample
 * quantisers must agree exactly, because a run's length decides which of them handles a sample.
 */
#include "platform/pc/sb_adc.h"

#include <algorithm>
#include <cmath>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/pc/cpu_features.h"

namespace pc {

namespace {

#if defined(__SSE2__)
// Four samples scaled, limited and rounded half away from zero, as the one-sample forms do: a
// sample that is no number is silence, -0.0 rounds to 0.
__m128i round_four(const double* in, __m128d scale, __m128d low, __m128d high) {
  const __m128d sign = _mm_set1_pd(-0.0), half = _mm_set1_pd(0.5);
  __m128i words[2];
  for (int k = 0; k < 2; ++k) {
    __m128d v = _mm_mul_pd(_mm_loadu_pd(in + 2 * k), scale);
    // A NaN compares unequal to itself, so its mask is zero and it becomes 0.0. This has to
    // precede the limits: max_pd returns its second operand for a NaN, which would turn it into
    // full negative scale.
    v = _mm_and_pd(v, _mm_cmpeq_pd(v, v));
    v = _mm_min_pd(_mm_max_pd(v, low), high);
    // Adds a half with the sample's own sign, then truncates: 2.5 becomes 3.0 and gives 3, -2.5
    // becomes -3.0 and gives -3, 2.4 becomes 2.9 and gives 2.
    v = _mm_add_pd(v, _mm_or_pd(_mm_and_pd(v, sign), half));
    words[k] = _mm_cvttpd_epi32(v);
  }
  return _mm_unpacklo_epi64(words[0], words[1]);
}
#endif

#if defined(__x86_64__)
// Compiles just these functions for AVX2 while the rest keeps the build's baseline, so callers
// must test HAS_AVX2 first.
#define AVX2 __attribute__((target("avx2")))
// Eight samples as round_four makes four: the same operations on wider registers.
AVX2 __m256i round_eight(const double* in, __m256d scale, __m256d low, __m256d high) {
  const __m256d sign = _mm256_set1_pd(-0.0), half = _mm256_set1_pd(0.5);
  __m128i words[2];
  for (int k = 0; k < 2; ++k) {
    __m256d v = _mm256_mul_pd(_mm256_loadu_pd(in + 4 * k), scale);
    v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_EQ_OQ));
    v = _mm256_min_pd(_mm256_max_pd(v, low), high);
    v = _mm256_add_pd(v, _mm256_or_pd(_mm256_and_pd(v, sign), half));
    words[k] = _mm256_cvttpd_epi32(v);
  }
  return _mm256_set_m128i(words[1], words[0]);
}

// The packs work within each 128-bit half; this puts the four-sample pieces back in order.
AVX2 __m256i in_order(__m256i packed) { return _mm256_permutevar8x32_epi32(packed, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }

AVX2 size_t quantize8_wide(const double* in, size_t n, uint8_t flip, uint8_t* out) {
  // The limits lie one step outside the range: with 128 added the values span -1 to 256, and the
  // packs saturate them to 0 and 255. Unlimited, a huge sample would overflow the int32
  // conversion, which yields the most negative integer whatever the sign.
  const __m256d scale = _mm256_set1_pd(128.0), low = _mm256_set1_pd(-129.0), high = _mm256_set1_pd(128.0);
  const __m256i middle = _mm256_set1_epi32(128), flips = _mm256_set1_epi8(static_cast<char>(flip));
  size_t i = 0;
  for (; i + 32 <= n; i += 32) {
    __m256i a = _mm256_add_epi32(round_eight(in + i, scale, low, high), middle);
    __m256i b = _mm256_add_epi32(round_eight(in + i + 8, scale, low, high), middle);
    __m256i c = _mm256_add_epi32(round_eight(in + i + 16, scale, low, high), middle);
    __m256i d = _mm256_add_epi32(round_eight(in + i + 24, scale, low, high), middle);
    // The packs leave a0-3 b0-3 c0-3 d0-3 in the low half and a4-7 b4-7 c4-7 d4-7 in the high one;
    // in_order joins each pair again.
    __m256i bytes = in_order(_mm256_packus_epi16(_mm256_packs_epi32(a, b), _mm256_packs_epi32(c, d)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(bytes, flips));
  }
  return i;
}

AVX2 size_t quantize16_wide(const double* in, size_t n, uint16_t flip, int16_t* out) {
  const __m256d scale = _mm256_set1_pd(32768.0), low = _mm256_set1_pd(-32769.0), high = _mm256_set1_pd(32768.0);
  const __m256i flips = _mm256_set1_epi16(static_cast<short>(flip));
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    __m256i words = _mm256_packs_epi32(round_eight(in + i, scale, low, high), round_eight(in + i + 8, scale, low, high));
    // 0xD8 picks the quarters 0, 2, 1, 3: the pack left the first eight samples in quarters 0 and
    // 2, the last eight in 1 and 3.
    words = _mm256_permute4x64_epi64(words, 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), _mm256_xor_si256(words, flips));
  }
  return i;
}

// A mixer's gain times a source's samples, added to the input's sum (or to 0.0: the first).
AVX2 size_t add_scaled_wide(double* out, const float* in, double gain, size_t n, bool first) {
  const __m256d g = _mm256_set1_pd(gain);
  size_t i = 0;
  for (; i + 4 <= n; i += 4) {
    __m256d x = _mm256_mul_pd(g, _mm256_cvtps_pd(_mm_loadu_ps(in + i)));
    __m256d sum = first ? _mm256_setzero_pd() : _mm256_loadu_pd(out + i);
    _mm256_storeu_pd(out + i, _mm256_add_pd(sum, x));
  }
  return i;
}
#undef AVX2
#endif

void add_scaled(double* out, const float* in, double gain, size_t n, bool first) {
  size_t i = 0;
#if defined(__x86_64__)
  if (HAS_AVX2) i = add_scaled_wide(out, in, gain, n, first);
#endif
  for (; i < n; ++i) out[i] = (first ? 0.0 : out[i]) + gain * in[i];
}

}  // namespace

// The loops share i, each going on where the one before stopped: with AVX2, 55 samples go as 32,
// then 16, then 7 one by one.
void quantize8(const double* in, size_t n, uint8_t flip, uint8_t* out) {
  size_t i = 0;
#if defined(__x86_64__)
  if (HAS_AVX2) i = quantize8_wide(in, n, flip, out);
#endif
#if defined(__SSE2__)
  const __m128d scale = _mm_set1_pd(128.0), low = _mm_set1_pd(-129.0), high = _mm_set1_pd(128.0);
  const __m128i middle = _mm_set1_epi32(128), flips = _mm_set1_epi8(static_cast<char>(flip));
  for (; i + 16 <= n; i += 16) {
    __m128i a = _mm_add_epi32(round_four(in + i, scale, low, high), middle);
    __m128i b = _mm_add_epi32(round_four(in + i + 4, scale, low, high), middle);
    __m128i c = _mm_add_epi32(round_four(in + i + 8, scale, low, high), middle);
    __m128i d = _mm_add_epi32(round_four(in + i + 12, scale, low, high), middle);
    // Saturating packs limit to 0..255 as the one-sample form does.
    __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(bytes, flips));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<uint8_t>(quantize8(in[i]) ^ flip);
}

void quantize16(const double* in, size_t n, uint16_t flip, int16_t* out) {
  size_t i = 0;
#if defined(__x86_64__)
  if (HAS_AVX2) i = quantize16_wide(in, n, flip, out);
#endif
#if defined(__SSE2__)
  const __m128d scale = _mm_set1_pd(32768.0), low = _mm_set1_pd(-32769.0), high = _mm_set1_pd(32768.0);
  const __m128i flips = _mm_set1_epi16(static_cast<short>(flip));
  for (; i + 8 <= n; i += 8) {
    __m128i words = _mm_packs_epi32(round_four(in + i, scale, low, high), round_four(in + i + 4, scale, low, high));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_xor_si128(words, flips));
  }
#endif
  for (; i < n; ++i) out[i] = static_cast<int16_t>(static_cast<uint16_t>(quantize16(in[i])) ^ flip);
}

// The pointer is kept but not owned, so the source must live as long as it stays plugged in; null
// empties the jack.
void SbAdc::plug(Jack jack, AudioSource* source, Nanos now) {
  jacks_[static_cast<int>(jack)] = source;
  heard_until_ = static_cast<double>(now);
  if (source) source->set_sample_bits(sample_bits_);
}

void SbAdc::set_sample_bits(int bits) {
  sample_bits_ = bits;
  for (AudioSource* source : jacks_) {
    if (source) source->set_sample_bits(bits);
  }
}

void SbAdc::start(double rate, Nanos now) {
  rate_ = rate;
  origin_ = now;
  taken_ = 0;
  pass_over(now);
}

// Whole samples only; the fraction left carries over, so a source keeps to virtual time however
// often the card stops and starts.
void SbAdc::pass_over(Nanos now) {
  // At 8000 Hz the period is 125000 ns: a gap of 1100000 ns skips 8 samples and leaves 100000 ns
  // for the next call.
  double period = 1e9 / rate_;
  auto missed = static_cast<int64_t>((static_cast<double>(now) - heard_until_) / period);
  if (missed <= 0) return;
  heard_until_ += static_cast<double>(missed) * period;
  constexpr int64_t CHUNK = 4096;
  for (int64_t left = missed; left > 0; left -= CHUNK) read_sources(static_cast<size_t>(std::min(left, CHUNK)));
}

void SbAdc::read_sources(size_t n) {
  scratch_.resize(n);
  for (AudioSource* source : jacks_) {
    if (source) source->pass(rate_, scratch_.data(), n);
  }
}

// Ends with time_of(n) <= t < time_of(n + 1), so a sample due exactly at t counts as converted.
// Block ends are scheduled by the same time_of, which keeps the two in agreement.
int64_t SbAdc::converted_by(Nanos t) const {
  if (t <= origin_) return 0;
  auto n = static_cast<int64_t>(static_cast<double>(t - origin_) * rate_ / 1e9);
  // The estimate may be off by one either way; time_of decides.
  while (time_of(n + 1) <= t) ++n;
  while (n > 0 && time_of(n) > t) --n;
  return n;
}

void SbAdc::convert(const SbMixer& mixer, size_t n, std::vector<double>& out) {
  out.resize(n);
  scratch_.resize(n);
  bool summed = false;  // the sum starts at 0.0 with the first source heard
  constexpr Jack JACKS[] = {Jack::Mic, Jack::Line, Jack::Cd};
  for (Jack jack : JACKS) {
    AudioSource* source = jacks_[static_cast<int>(jack)];
    if (source == nullptr || n == 0) continue;
    // Read before the gain is looked at: a source that is not recorded must still move on, or it
    // would fall behind the others.
    source->read(rate_, scratch_.data(), n);
    double gain = mixer.record_gain(jack);
    if (gain == 0.0) continue;
    add_scaled(out.data(), scratch_.data(), gain, n, !summed);
    summed = true;
  }
  // resize keeps values from an earlier call, so with nothing summed they must be cleared before
  // FM is added.
  if (!summed) std::fill(out.begin(), out.end(), 0.0);
  double fm_gain = mixer.fm_record_gain();
  // Samples count from 1 in time_of, so this stretch runs from taken_ + 1 to taken_ + n; the n ==
  // 0 test avoids asking about a backward span.
  bool fm_silent = n == 0 || (fm_silent_ && fm_silent_(time_of(taken_ + 1), time_of(taken_ + static_cast<int64_t>(n))));
  if (fm_ && fm_gain != 0.0 && !fm_silent) {
    for (size_t i = 0; i < n; ++i) out[i] += fm_gain * fm_(time_of(taken_ + static_cast<int64_t>(i) + 1));
  }
  taken_ += static_cast<int64_t>(n);
  // Converted samples count as heard, so the next start skips just the time after them.
  heard_until_ += static_cast<double>(n) * 1e9 / rate_;
}

}  // namespace pc
