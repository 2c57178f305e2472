#include "realfft.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // FFTW_ESTIMATE plans in microseconds and leaves the buffer alone.
    m_plan = fftw_plan_dft_r2c_1d(n, m_buffer, reinterpret_cast<fftw_complex *>(m_buffer),
                                  FFTW_ESTIMATE);
    if (m_plan)
        m_length = length;
}

RealFft::~RealFft()
{
    if (m_plan)
        fftw_destroy_plan(m_plan);
    fftw_free(m_buffer);
}

const double (*RealFft::bins(const double *input, qint64 count))[2]
{
    if (!m_plan || count < 0 || count > m_length)
        return nullptr;
    std::copy(input, input + count, m_buffer);
    std::fill(m_buffer + count, m_buffer + m_length, 0.0);
    fftw_execute(m_plan);
    return reinterpret_cast<const double(*)[2]>(m_buffer);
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
    // Reserved first: growing an empty list would round its capacity up.
    amplitudes.reserve(half);
    amplitudes.resize(half);
    if (half == 0)
        return true;

    const qint64 used = std::min<qint64>(samples.size(), nFFT);
    const double(*x)[2] = fft.bins(samples.constData(), used);

    const double divisor = static_cast<double>(nPoints / 2);
    amplitudes[0] = std::abs(x[0][0]) / divisor;
    for (qint64 k = 1; k < half; ++k) {
        const double re = x[k][0];
        const double im = x[k][1];
        amplitudes[k] = std::sqrt(re * re + im * im) / divisor;
    }
    return true;
}
