#include "soundstream.h"

#include <QAudioSink>

#include <algorithm>
#include <cstring>

SoundStream::SoundStream(int rateHz, QObject *parent) : QIODevice(parent), m_clock(rateHz) {}

bool SoundStream::schedule(QList<float> samples, qint64 dueNs)
{
    if (m_scheduled && m_placed)
        return false;
    m_samples = std::move(samples);
    m_dueNs = dueNs;
    m_scheduled = true;
    m_placed = false;
    return true;
}

void SoundStream::sampleClock()
{
    if (!m_sink)
        return;
    m_renderedUs = m_sink->processedUSecs();
    m_clock.addReport(m_renderedUs, monotonicNowNs());
}

qint64 SoundStream::bytesAvailable() const
{
    // Never runs dry: silence follows every sound.
    return qint64(sizeof(float)) * m_clock.rateHz() + QIODevice::bytesAvailable();
}

qint64 SoundStream::readData(char *data, qint64 maxSize)
{
    sampleClock();
    const qint64 frames = maxSize / qint64(sizeof(float));
    const qint64 first = m_framesWritten;
    if (m_scheduled && !m_placed) {
        // The frame rendered at the due moment; one already written (or one
        // before the stream began) means the moment has passed: at once.
        qint64 start = first + frames;
        if (m_clock.valid())
            start = m_clock.frameAt(m_dueNs);
        else if (m_dueNs <= monotonicNowNs())
            start = first; // due, and the stream not yet dated
        if (start < first + frames) {
            m_firstFrame = std::max(start, first);
            m_placed = true;
            // Not before the due moment, which the frame may precede by a rounding ns.
            emit soundPlaced(m_firstFrame, m_samples.size(),
                             m_clock.valid()
                                 ? std::max(m_clock.momentOfFrame(m_firstFrame), m_dueNs)
                                 : -1);
        }
    }

    auto *out = reinterpret_cast<float *>(data);
    std::fill(out, out + frames, 0.0f);
    if (m_placed) {
        // Stream frames [first, first + frames) against the sound's
        // [m_firstFrame, m_firstFrame + size).
        const qint64 soundEnd = m_firstFrame + m_samples.size();
        const qint64 from = std::max(first, m_firstFrame);
        const qint64 to = std::min(first + frames, soundEnd);
        if (to > from)
            std::memcpy(out + (from - first), m_samples.constData() + (from - m_firstFrame),
                        size_t(to - from) * sizeof(float));
        if (first + frames >= soundEnd) {
            m_samples = QList<float>();
            m_scheduled = false;
            m_placed = false;
        }
    }
    m_framesWritten += frames;
    return frames * qint64(sizeof(float));
}

qint64 SoundStream::writeData(const char *, qint64)
{
    return -1;
}
