#pragma once

// Forward transform of real samples, and the amplitude spectrum built on it.

#include <QList>
#include <QtGlobal>

// Forward DFT of N real values, N a power of two from 1 to 2^30, in place on
// FFTW: X_k = sum_n x_n e^(-2 pi i k n / N), not normalised.
//
// The plan of a length is made by estimate the first time the length is
// transformed and kept for the life of the process. Any thread may transform:
// plans are made under one lock and executed on the caller's buffer.
namespace RealFft {

constexpr qint64 maxLength = qint64(1) << 30;
bool isValidLength(qint64 length);

// Doubles of the buffer that forwardInPlace() works in: the N reals, then room
// for the last bin.
inline qint64 bufferLength(qint64 length)
{
    return length + 2;
}

// `buffer` holds bufferLength(length) doubles, the first `length` of them the
// reals; they are replaced by the bins X_0 .. X_N/2 as (re, im) pairs, which
// are returned. Null, with the buffer untouched, when the length is not valid
// or FFTW cannot plan it.
double (*forwardInPlace(double *buffer, qint64 length))[2];

} // namespace RealFft

// Linear amplitude spectrum of `samples` zero-padded (or cut) to nFFT frames:
// amplitudes[k] = |X_k| / (nPoints / 2) for k = 0..nFFT/2-1, with nPoints / 2 an
// integer halving; bin 0 is taken as real. `amplitudes` is replaced by a list of
// exactly nFFT/2 values (a length of 1 gives no bins); the list itself is the
// transform's buffer, so its capacity stays at bufferLength(nFFT). False, with
// amplitudes emptied, when nFFT is not a valid length, FFTW cannot plan it, or
// there are bins but nPoints / 2 is 0.
bool amplitudeSpectrum(const QList<double> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes);
// The same of a sound held as floats, each taken exactly as a double.
bool amplitudeSpectrum(const QList<float> &samples, qint64 nFFT, qint64 nPoints,
                       QList<double> &amplitudes);
