#include "realfft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>
#include <unistd.h>

bool RealFft::isValidLength(qint64 length)
{
    return length >= 1 && length <= maxLength && (length & (length - 1)) == 0;
}

RealFft::RealFft(qint64 length)
{
    if (!isValidLength(length))
        return;
    const int n = static_cast<int>(length);
    m_buffer = fftw_alloc_real(2 * (static_cast<size_t>(n) / 2 + 1));
    if (!m_buffer)
        return;
    // FFTW_ESTIMATE plans in microseconds and leaves the buffer alone. From
    // length 4 on, the N reals are taken as N/2 complex values and transformed
    // in place: FFTW's own real transform of large lengths allocates scratch
    // as large as the buffer again, which doubled a long sound's peak memory.
    auto *complex = reinterpret_cast<fftw_complex *>(m_buffer);
    m_plan = n >= 4 ? fftw_plan_dft_1d(n / 2, complex, complex, FFTW_FORWARD, FFTW_ESTIMATE)
                    : fftw_plan_dft_r2c_1d(n, m_buffer, complex, FFTW_ESTIMATE);
    if (m_plan)
        m_length = length;
}

RealFft::~RealFft()
{
    if (m_plan)
        fftw_destroy_plan(m_plan);
    fftw_free(m_buffer);
}

void RealFft::releaseTail(size_t keptBytes)
{
    // Whole pages past the kept bytes, so the allocator's own words are untouched.
    const size_t total = 2 * (static_cast<size_t>(m_length) / 2 + 1) * sizeof(double);
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<uintptr_t>(m_buffer) + keptBytes + page - 1) & ~(page - 1);
    const auto end = (reinterpret_cast<uintptr_t>(m_buffer) + total) & ~(page - 1);
    if (m_buffer && end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_DONTNEED);
}

double (*RealFft::bins(const double *input, qint64 count))[2]
{
    if (!m_plan || count < 0 || count > m_length)
        return nullptr;
    std::copy(input, input + count, m_buffer);
    std::fill(m_buffer + count, m_buffer + m_length, 0.0);
    fftw_execute(m_plan);
    auto *c = reinterpret_cast<double(*)[2]>(m_buffer);
    const qint64 h = m_length / 2;
    if (m_length < 4)
        return c;

    // Z = DFT of z_m = x_2m + i x_2m+1. With E_k = (Z_k + conj Z_h-k) / 2 and
    // O_k = (Z_k - conj Z_h-k) / 2i, X_k = E_k + W^k O_k and
    // X_h-k = conj(E_k - W^k O_k), W = e^(-2 pi i / N): each pair in place.
    const double z0re = c[0][0];
    const double z0im = c[0][1];
    c[0][0] = z0re + z0im;
    c[0][1] = 0.0;
    c[h][0] = z0re - z0im;
    c[h][1] = 0.0;
    c[h / 2][1] = -c[h / 2][1]; // W^(h/2) = -i: X_h/2 = conj Z_h/2
    const double step = -2.0 * M_PI / static_cast<double>(m_length);
    const double stepRe = std::cos(step);
    const double stepIm = std::sin(step);
    double wRe = 1.0;
    double wIm = 0.0;
    for (qint64 k = 1; k < h / 2; ++k) {
        // The twiddle by rotation, set exactly every 256 steps against drift.
        if ((k & 255) == 0) {
            wRe = std::cos(step * static_cast<double>(k));
            wIm = std::sin(step * static_cast<double>(k));
        } else {
            const double re = wRe * stepRe - wIm * stepIm;
            wIm = wRe * stepIm + wIm * stepRe;
            wRe = re;
        }
        const double aRe = c[k][0], aIm = c[k][1];         // Z_k
        const double bRe = c[h - k][0], bIm = c[h - k][1]; // Z_h-k
        const double eRe = 0.5 * (aRe + bRe), eIm = 0.5 * (aIm - bIm);
        // (Z_k - conj Z_h-k) / 2i
        const double oRe = 0.5 * (aIm + bIm), oIm = -0.5 * (aRe - bRe);
        const double tRe = wRe * oRe - wIm * oIm, tIm = wRe * oIm + wIm * oRe;
        c[k][0] = eRe + tRe;
        c[k][1] = eIm + tIm;
        c[h - k][0] = eRe - tRe;
        c[h - k][1] = -(eIm - tIm);
    }
    return c;
}

bool RealFft::forward(const double *input, double *output)
{
    if (!m_plan)
        return false;
    const qint64 n = m_length;
    const double(*x)[2] = bins(input, n);
    const qint64 half = n / 2;
    for (qint64 k = 0; k <= half; ++k)
        output[k] = x[k][0];
    for (qint64 k = 1; k < half; ++k)
        output[half + k] = -x[k][1];
    return true;
}

bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes)
{
    RealFft fft(nFFT);
    if (!fft.isValid()) {
        amplitudes.resize(0);
        return false;
    }
    const qint64 half = nFFT / 2;
    if (half > 0 && nPoints / 2 < 1) {
        amplitudes.resize(0);
        return false;
    }
    if (half == 0) {
        amplitudes.resize(0);
        return true;
    }

    const qint64 used = std::min<qint64>(samples.size(), nFFT);
    double(*x)[2] = fft.bins(samples.constData(), used);

    // The amplitudes first take the place of the bins they come from (amplitude
    // k at double k, bin k at doubles 2k and 2k + 1, so in rising order nothing
    // unread is overwritten), the buffer's second half is given back, and only
    // then is the list made: the spectrum never holds more than its buffer.
    auto *a = reinterpret_cast<double *>(x);
    const double divisor = static_cast<double>(nPoints / 2);
    a[0] = std::abs(x[0][0]) / divisor;
    for (qint64 k = 1; k < half; ++k) {
        const double re = x[k][0];
        const double im = x[k][1];
        a[k] = std::sqrt(re * re + im * im) / divisor;
    }
    fft.releaseTail(static_cast<size_t>(half) * sizeof(double));
    amplitudes = QList<double>(); // not resized over the old: that could copy it
    // Reserved first: growing an empty list would round its capacity up.
    amplitudes.reserve(half);
    amplitudes.append(QList<double>::const_iterator(a), QList<double>::const_iterator(a + half));
    return true;
}
