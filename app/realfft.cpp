#include "realfft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The real transform of N reals is worked out from the complex transform of
// their h = N/2 pairs z_m = x_2m + i x_2m+1, in place: FFTW's plans of the real
// transform itself keep tables of twiddles larger than the sound's buffer,
// which would hold more per frame than a trial may.

// The longest transforms (of sounds from about 22 s at 48 kHz on) run on FFTW's
// own threads, up to four: more would gain less and take cores the sound server
// and the rest of the desktop may need.
constexpr qint64 kThreadedFrom = qint64(1) << 21;
constexpr int kMostThreads = 4;

int threadsFor(qint64 length)
{
    if (length < kThreadedFrom)
        return 1;
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::clamp(cores, 1, kMostThreads);
}

// One plan per length and alignment of the buffer, made on first use and kept
// for the life of the process. FFTW's planner is not thread-safe: every plan is
// made, and the cache read, under `mutex`; executing a plan on other arrays of
// the same alignment (fftw_execute_dft) is safe from any thread. Estimated
// plans do not touch the arrays they are made on, so the caller's buffer serves.
class PlanCache
{
public:
    PlanCache()
    {
        // Before any other call into FFTW, as its threads require.
        fftw_init_threads();
    }

    ~PlanCache()
    {
        for (const auto &entry : plans)
            fftw_destroy_plan(entry.second);
    }

    // The plan of the complex transform of length / 2 values (length a valid
    // length from 2 on) in place on buffers aligned as `buffer`; null if FFTW
    // cannot plan it.
    fftw_plan planFor(qint64 length, double *buffer)
    {
        const std::pair<qint64, int> key{length, fftw_alignment_of(buffer)};
        const std::lock_guard<std::mutex> lock(mutex);
        const auto found = plans.find(key);
        if (found != plans.end())
            return found->second;
        fftw_plan_with_nthreads(threadsFor(length));
        auto *pairs = reinterpret_cast<fftw_complex *>(buffer);
        const fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(length / 2), pairs, pairs,
                                                FFTW_FORWARD, FFTW_ESTIMATE);
        if (plan)
            plans.emplace(key, plan);
        return plan;
    }

private:
    std::mutex mutex;
    std::map<std::pair<qint64, int>, fftw_plan> plans;
};

PlanCache &planCache()
{
    static PlanCache cache;
    return cache;
}

// The bins X_0..X_h of N = 2h reals from the complex transform Z of their pairs,
// in its memory. With E_k = (Z_k + conj Z_h-k) / 2, O_k = (Z_k - conj Z_h-k) / 2i
// and W = e^(-2 pi i / N): X_k = E_k + W^k O_k and X_h-k = conj(E_k - W^k O_k)
// for k = 1..h/2, written over Z_k and Z_h-k; X_0 and X_h are real.
void unfold(double (*c)[2], qint64 h)
{
    const double z0re = c[0][0];
    const double z0im = c[0][1];
    c[0][0] = z0re + z0im;
    c[0][1] = 0.0;
    c[h][0] = z0re - z0im;
    c[h][1] = 0.0;
    // W^k = W^base W^(k - base): each factor straight from cos and sin, the
    // second from a table of about sqrt(h) values.
    qint64 block = 1;
    while (block * block < h)
        block *= 2;
    const double turn = -M_PI / static_cast<double>(h);
    std::vector<double> fine(static_cast<size_t>(2 * block));
    for (qint64 r = 0; r < block; ++r) {
        fine[static_cast<size_t>(2 * r)] = std::cos(turn * static_cast<double>(r));
        fine[static_cast<size_t>(2 * r + 1)] = std::sin(turn * static_cast<double>(r));
    }
    for (qint64 base = 0; base <= h / 2; base += block) {
        const double baseRe = std::cos(turn * static_cast<double>(base));
        const double baseIm = std::sin(turn * static_cast<double>(base));
        const qint64 last = std::min(base + block - 1, h / 2);
        for (qint64 k = std::max<qint64>(base, 1); k <= last; ++k) {
            const double fRe = fine[static_cast<size_t>(2 * (k - base))];
            const double fIm = fine[static_cast<size_t>(2 * (k - base) + 1)];
            const double wRe = baseRe * fRe - baseIm * fIm;
            const double wIm = baseRe * fIm + baseIm * fRe;
            const double aRe = c[k][0], aIm = c[k][1];         // Z_k
            const double bRe = c[h - k][0], bIm = c[h - k][1]; // Z_h-k
            const double eRe = 0.5 * (aRe + bRe), eIm = 0.5 * (aIm - bIm);
            const double oRe = 0.5 * (aIm + bIm), oIm = -0.5 * (aRe - bRe);
            const double tRe = wRe * oRe - wIm * oIm, tIm = wRe * oIm + wIm * oRe;
            c[k][0] = eRe + tRe;
            c[k][1] = eIm + tIm;
            c[h - k][0] = eRe - tRe;
            c[h - k][1] = tIm - eIm;
        }
    }
}

template <typename T>
bool spectrumOf(const QList<T> &samples, qint64 nFFT, qint64 nPoints, QList<double> &amplitudes)
{
    amplitudes = QList<double>(); // the old spectrum goes before the new one is had
    const qint64 half = nFFT / 2;
    if (!RealFft::isValidLength(nFFT) || (half > 0 && nPoints / 2 < 1))
        return false;
    if (half == 0)
        return true;
    // The list is the transform's buffer, zeros for the padding.
    amplitudes = QList<double>(RealFft::bufferLength(nFFT));
    double *buffer = amplitudes.data();
    const qint64 used = std::min<qint64>(samples.size(), nFFT);
    std::copy_n(samples.constData(), used, buffer);
    const double(*bins)[2] = RealFft::forwardInPlace(buffer, nFFT);
    if (!bins) {
        amplitudes = QList<double>();
        return false;
    }
    // One multiplication instead of a division per bin.
    const double scale = 1.0 / static_cast<double>(nPoints / 2);
    buffer[0] = std::abs(bins[0][0]) * scale; // bin 0 is real
    // Amplitude k takes double k, and bin k lies at doubles 2k and 2k + 1: in
    // rising order (and in vectors of rising order) nothing unread is overwritten.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC ivdep
#endif
    for (qint64 k = 1; k < half; ++k)
        buffer[k] = std::sqrt(bins[k][0] * bins[k][0] + bins[k][1] * bins[k][1]) * scale;
    amplitudes.resize(half);
    return true;
}

} // namespace

bool RealFft::isValidLength(qint64 length)
{
    return length >= 1 && length <= maxLength && (length & (length - 1)) == 0;
}

double (*RealFft::forwardInPlace(double *buffer, qint64 length))[2]
{
    if (!isValidLength(length))
        return nullptr;
    auto *bins = reinterpret_cast<fftw_complex *>(buffer);
    if (length == 1) {
        bins[0][1] = 0.0;
        return bins;
    }
    const fftw_plan plan = planCache().planFor(length, buffer);
    if (!plan)
        return nullptr;
    fftw_execute_dft(plan, bins, bins);
    unfold(bins, length / 2);
    return bins;
}

bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes)
{
    return spectrumOf(samples, nFFT, nPoints, amplitudes);
}

bool amplitudeSpectrum(const QList<float> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes)
{
    return spectrumOf(samples, nFFT, nPoints, amplitudes);
}
