#include "soundstream.h"

#include <QMetaObject>

#include <algorithm>
#include <cstring>

SoundStream::SoundStream(int rateHz, QObject *parent) : QObject(parent), m_clock(rateHz) {}

bool SoundStream::schedule(QList<float> samples, qint64 dueNs)
{
    std::lock_guard lock(m_mutex);
    if (m_scheduled && m_placed)
        return false;
    m_samples = std::move(samples);
    m_dueNs = dueNs;
    m_scheduled = true;
    m_placed = false;
    return true;
}

bool SoundStream::waitingToPlace() const
{
    std::lock_guard lock(m_mutex);
    return m_scheduled && !m_placed;
}

QList<float> SoundStream::samples() const
{
    std::lock_guard lock(m_mutex);
    return m_samples;
}

qint64 SoundStream::renderedUs() const
{
    std::lock_guard lock(m_mutex);
    return m_clock.positionUsAt(monotonicNowNs());
}

PlayoutClock SoundStream::clock() const
{
    std::lock_guard lock(m_mutex);
    return m_clock;
}

qint64 SoundStream::framesWritten() const
{
    std::lock_guard lock(m_mutex);
    return m_framesWritten;
}

void SoundStream::addReport(qint64 renderedUs, qint64 nowNs, qint64 uncertaintyNs)
{
    std::lock_guard lock(m_mutex);
    m_clock.addReport(renderedUs, nowNs, uncertaintyNs);
}

void SoundStream::render(float *out, qint64 frames)
{
    std::unique_lock lock(m_mutex);
    const qint64 first = m_framesWritten;
    bool placedNow = false;
    qint64 onsetNs = -1;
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
            placedNow = true;
            // Not before the due moment, which the frame may precede by a rounding ns.
            if (m_clock.valid())
                onsetNs = std::max(m_clock.momentOfFrame(m_firstFrame), m_dueNs);
        }
    }
    const qint64 placedFirst = m_firstFrame;
    const qint64 placedFrames = m_samples.size();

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
    lock.unlock();

    if (placedNow) {
        // Posted to this object: dropped with it if the session's output goes first.
        QMetaObject::invokeMethod(
            this, [this, placedFirst, placedFrames, onsetNs] {
                emit soundPlaced(placedFirst, placedFrames, onsetNs);
            },
            Qt::QueuedConnection);
    }
}
