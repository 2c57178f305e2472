/*
 * Plays a mono float stream through PulseAudio's asynchronous API, whose callbacks run on a
 * threaded main loop of its own. start() builds loop, context and stream in that order and waits
 * under the loop's lock for each to become ready; stop() takes them down in reverse. In between,
 * onWrite() pulls samples from the SoundStream and asks for timing, and onTiming() turns the
 * answers into dated reports for it. State shared with the callbacks is guarded by the loop's
 * lock, while m_state changes outside the callbacks, which post their news through queued calls.
 */
#include "soundoutput.h"

#include "soundstream.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <pulse/pulseaudio.h>

#include <ctime>

namespace {

// Seconds and nanoseconds joined in one count: 2 s and 5 ns give 2000000005. The cast comes before
// the multiplication so that the product is formed in 64 bits.
qint64 clockNs(clockid_t id)
{
    timespec ts{};
    clock_gettime(id, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

} // namespace

SoundOutput::SoundOutput(const QAudioFormat &format, QObject *parent)
    : QObject(parent), m_format(format)
{
}

SoundOutput::~SoundOutput()
{
    // The callbacks hold a bare pointer to this object, so their thread has to be joined before
    // the members go.
    stop();
}

// Covers failures to open only; a server lost later is recorded as IOError by lostServer().
void SoundOutput::fail(const QString &why)
{
    m_error = QAudio::OpenError;
    m_errorText = why;
}

template <typename Ready>
bool SoundOutput::waitFor(Ready ready, const char *what)
{
    // A wake-up says only that something changed, so each round tests everything again. Readiness
    // is tested first: an answer that arrives together with the deadline still counts as success.
    for (;;) {
        if (ready())
            return true;
        const pa_context_state_t contextState = pa_context_get_state(m_context);
        // While the context is still connecting there is no stream yet, and the context alone
        // decides.
        const bool streamFailed =
            m_pulseStream && !PA_STREAM_IS_GOOD(pa_stream_get_state(m_pulseStream));
        if (!PA_CONTEXT_IS_GOOD(contextState) || streamFailed) {
            fail(QStringLiteral("%1: %2").arg(QLatin1String(what),
                                               QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
            return false;
        }
        if (m_timedOut) {
            fail(QStringLiteral("%1: no answer from the sound server within %2 s")
                     .arg(QLatin1String(what))
                     .arg(kOpenTimeoutMs / 1000));
            return false;
        }
        // Woken by every state change and by the deadline.
        pa_threaded_mainloop_wait(m_loop);
    }
}

bool SoundOutput::start(SoundStream *stream)
{
    // Makes a second start() a restart; without a loop it does nothing.
    stop();
    m_stream = stream;
    m_error = QAudio::NoError;
    m_errorText.clear();
    m_timedOut = false;
    m_loop = pa_threaded_mainloop_new();
    if (!m_loop || pa_threaded_mainloop_start(m_loop) < 0) {
        fail(QStringLiteral("the sound server's connection thread could not be started"));
        stop();
        return false;
    }
    // Held through the whole set-up. The callbacks get their turn only while waitFor() sleeps,
    // since the wait releases the lock.
    pa_threaded_mainloop_lock(m_loop);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    m_context = pa_context_new(pa_threaded_mainloop_get_api(m_loop),
                               name.isEmpty() ? "Sound output" : name.constData());
    if (!m_context) {
        // Released before stop(), which joins the connection's thread; that thread needs the lock
        // to finish.
        pa_threaded_mainloop_unlock(m_loop);
        fail(QStringLiteral("no connection to the sound server could be made"));
        stop();
        return false;
    }
    pa_context_set_state_callback(m_context, &SoundOutput::onContextState, this);
    // One deadline for both waits below, so connecting and opening the stream share the 5000 ms
    // (5000000 µs on this clock).
    pa_time_event *deadline = pa_context_rttime_new(
        m_context, pa_rtclock_now() + pa_usec_t(kOpenTimeoutMs) * 1000, &SoundOutput::onOpenTimeout, this);

    // PA_CONTEXT_NOAUTOSPAWN: a server that is not running is reported as a failure, not launched.
    bool ok = pa_context_connect(m_context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0;
    if (!ok)
        fail(QStringLiteral("cannot connect to the sound server: %1")
                 .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
    ok = ok && waitFor([this] { return pa_context_get_state(m_context) == PA_CONTEXT_READY; },
                       "cannot connect to the sound server");

    if (ok) {
        const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE, uint32_t(m_format.sampleRate()), 1};
        m_pulseStream = pa_stream_new(m_context, "Stimuli", &sampleFormat, nullptr);
        ok = m_pulseStream != nullptr;
        if (!ok)
            fail(QStringLiteral("the sound server refused the stream: %1")
                     .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
    }
    if (ok) {
        // Both callbacks are in place before the stream connects, so that neither a state change
        // nor the server's first request for samples is missed.
        pa_stream_set_state_callback(m_pulseStream, &SoundOutput::onStreamState, this);
        pa_stream_set_write_callback(m_pulseStream, &SoundOutput::onWrite, this);
        // Divides down to whole frames before scaling to bytes, so the result is a multiple of the
        // sample size. At 48000 Hz, 100000 µs is 4800 frames or 19200 bytes, and 10000 µs is 480
        // frames or 1920 bytes.
        const auto bytes = [this](qint64 us) {
            return uint32_t(us * m_format.sampleRate() / 1000000 * qint64(sizeof(float)));
        };
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        attr.tlength = bytes(kBufferUs);
        // Never held back to refill: a stream that ran short plays on at its
        // pace, so its frames stay on one time line.
        attr.prebuf = 0;
        attr.minreq = bytes(kRequestUs);
        attr.fragsize = uint32_t(-1);
        ok = pa_stream_connect_playback(m_pulseStream, nullptr, &attr, PA_STREAM_NOFLAGS, nullptr,
                                        nullptr)
             >= 0;
        if (!ok)
            fail(QStringLiteral("the sound server refused the stream: %1")
                     .arg(QString::fromUtf8(pa_strerror(pa_context_errno(m_context)))));
        ok = ok && waitFor([this] { return pa_stream_get_state(m_pulseStream) == PA_STREAM_READY; },
                           "the sound server refused the stream");
    }
    if (deadline)
        pa_threaded_mainloop_get_api(m_loop)->time_free(deadline);
    // Set before describe(), whose answers are dropped unless it is true, and under the lock, so a
    // loss seen from now on is reported by lostServer().
    m_running = ok;
    if (ok)
        describe();
    pa_threaded_mainloop_unlock(m_loop);
    if (!ok) {
        const QString why = m_errorText;
        stop();
        fail(why);
        return false;
    }
    m_state = QAudio::ActiveState;
    return true;
}

void SoundOutput::stop()
{
    if (!m_loop)
        return;
    pa_threaded_mainloop_lock(m_loop);
    m_running = false;
    if (m_pulseStream) {
        // The callbacks are detached first; otherwise the disconnects below would come back as
        // state changes.
        pa_stream_set_state_callback(m_pulseStream, nullptr, nullptr);
        pa_stream_set_write_callback(m_pulseStream, nullptr, nullptr);
        if (PA_STREAM_IS_GOOD(pa_stream_get_state(m_pulseStream)))
            pa_stream_disconnect(m_pulseStream);
    }
    if (m_context) {
        pa_context_set_state_callback(m_context, nullptr, nullptr);
        if (PA_CONTEXT_IS_GOOD(pa_context_get_state(m_context)))
            pa_context_disconnect(m_context);
    }
    // The thread needs the lock to leave its loop, so joining it with the lock held would never
    // return.
    pa_threaded_mainloop_unlock(m_loop);
    // Joins the connection's thread: no callback runs after this.
    pa_threaded_mainloop_stop(m_loop);
    // With the thread gone no lock is needed. The loop is freed last because the context was built
    // on its API.
    if (m_pulseStream)
        pa_stream_unref(m_pulseStream);
    if (m_context)
        pa_context_unref(m_context);
    pa_threaded_mainloop_free(m_loop);
    m_pulseStream = nullptr;
    m_context = nullptr;
    m_loop = nullptr;
    // An answer still outstanding dies with the connection; left set, the flag would keep
    // onWrite() from asking again after a restart.
    m_timingPending = false;
    m_state = QAudio::StoppedState;
}

qint64 SoundOutput::processedUSecs() const
{
    // stop() leaves m_stream pointing at the last stream, which may be gone by then, so the state
    // is tested before it is used.
    return m_stream && m_state != QAudio::StoppedState ? m_stream->renderedUs() : 0;
}

void SoundOutput::lostServer()
{
    // While opening, m_running is still false: waitFor() finds the failure itself and no signal is
    // sent. Clearing it below gives one notice even when stream and context both fail.
    if (!m_running)
        return;
    m_running = false;
    // Told on the window's thread; dropped if the output is gone by then.
    QMetaObject::invokeMethod(
        this, [this] {
            if (m_state == QAudio::StoppedState)
                return;
            m_state = QAudio::StoppedState;
            m_error = QAudio::IOError;
            m_errorText = QStringLiteral("the sound server went away");
            emit stateChanged(m_state);
        },
        Qt::QueuedConnection);
}

void SoundOutput::onContextState(pa_context *context, void *self)
{
    auto *me = static_cast<SoundOutput *>(self);
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(context)))
        me->lostServer();
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

void SoundOutput::onStreamState(pa_stream *stream, void *self)
{
    auto *me = static_cast<SoundOutput *>(self);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream)))
        me->lostServer();
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

void SoundOutput::onOpenTimeout(pa_mainloop_api *, pa_time_event *, const struct timeval *, void *self)
{
    auto *me = static_cast<SoundOutput *>(self);
    me->m_timedOut = true;
    pa_threaded_mainloop_signal(me->m_loop, 0);
}

void SoundOutput::describe()
{
    m_description = {};
    m_description.streamRateHz = int(pa_stream_get_sample_spec(m_pulseStream)->rate);
    m_description.deviceName = QString::fromUtf8(pa_stream_get_device_name(m_pulseStream));
    // The extra count stands for describe() itself and is taken back by its last call. A question
    // that could not be sent is not counted, so the others still complete the description.
    m_descriptionAnswers = 1; // until both questions are asked
    if (pa_operation *op = pa_context_get_server_info(m_context, &SoundOutput::onServerInfo, this)) {
        ++m_descriptionAnswers;
        // Gives up only this reference; the request goes on and its callback still comes.
        pa_operation_unref(op);
    }
    if (pa_operation *op = pa_context_get_sink_info_by_index(
            m_context, pa_stream_get_device_index(m_pulseStream), &SoundOutput::onSinkInfo, this)) {
        ++m_descriptionAnswers;
        pa_operation_unref(op);
    }
    answeredDescription();
}

void SoundOutput::answeredDescription()
{
    if (--m_descriptionAnswers > 0 || !m_running)
        return;
    // Told on the window's thread; dropped if the output is gone by then.
    QMetaObject::invokeMethod(
        this, [this, description = m_description] { emit described(description); },
        Qt::QueuedConnection);
}

void SoundOutput::onServerInfo(pa_context *, const pa_server_info *info, void *self)
{
    auto *me = static_cast<SoundOutput *>(self);
    // A failed query brings no info, but it still counts as answered and leaves the texts empty.
    if (info) {
        me->m_description.serverName = QString::fromUtf8(info->server_name);
        me->m_description.serverVersion = QString::fromUtf8(info->server_version);
    }
    me->answeredDescription();
}

void SoundOutput::onSinkInfo(pa_context *, const pa_sink_info *info, int eol, void *self)
{
    auto *me = static_cast<SoundOutput *>(self);
    if (info) {
        me->m_description.deviceName = QString::fromUtf8(info->name);
        me->m_description.deviceDescription = QString::fromUtf8(info->description);
        me->m_description.deviceRateHz = int(info->sample_spec.rate);
    }
    // Called once more at the end of the list, or once without a sink on failure.
    if (eol != 0)
        me->answeredDescription();
}

void SoundOutput::onWrite(pa_stream *stream, size_t bytes, void *self)
{
    auto *me = static_cast<SoundOutput *>(self);
    while (bytes >= sizeof(float)) {
        void *data = nullptr;
        // Whole samples only: a request for 1922 bytes becomes 1920. The library may lower n
        // further, hence the loop.
        size_t n = bytes - bytes % sizeof(float);
        if (pa_stream_begin_write(stream, &data, &n) < 0 || !data || n < sizeof(float))
            break;
        n -= n % sizeof(float);
        me->m_stream->render(static_cast<float *>(data), qint64(n / sizeof(float)));
        // Offset 0 relative to the write position appends, so the server's frames follow one
        // another as SoundStream counts them.
        if (pa_stream_write(stream, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0)
            break;
        bytes -= n;
    }
    // Where the server's rendering stands, asked for afresh every few requests.
    const qint64 now = clockNs(CLOCK_MONOTONIC);
    // At most one question is open at a time, and the next follows no sooner than 10 ms after the
    // last.
    if (!me->m_timingPending && now - me->m_lastTimingRequestNs >= kTimingEveryNs) {
        if (pa_operation *op = pa_stream_update_timing_info(stream, &SoundOutput::onTiming, me)) {
            pa_operation_unref(op);
            me->m_timingPending = true;
            me->m_lastTimingRequestNs = now;
        }
    }
}

void SoundOutput::onTiming(pa_stream *stream, int success, void *self)
{
    auto *me = static_cast<SoundOutput *>(self);
    // Cleared before any early return, or one failed answer would end the asking.
    me->m_timingPending = false;
    const pa_timing_info *info = success ? pa_stream_get_timing_info(stream) : nullptr;
    if (!info || info->read_index_corrupt || !info->playing || info->read_index < 0)
        return;
    // The server read the stream up to read_index; of that, sink_usec is still
    // to be rendered. It took both after the question reached it and before it
    // stamped the answer with its (wall) clock. With its clock and ours in
    // step, transport_usec is that leg, and the counts are dated halfway along
    // it; otherwise the library supplies the stamp, and the leg is taken as
    // half the round trip. Either way the dating is good to half that leg.
    const double readUs = double(info->read_index / qint64(sizeof(float))) * 1e6
                          / double(me->m_format.sampleRate());
    // At 48000 Hz a read_index of 192000 bytes is 48000 frames, or 1000000 µs; with 20000 µs still
    // in the sink, 980000 µs are rendered. Zero or less means that nothing of the stream has come
    // out yet.
    const double renderedUs = readUs - double(info->sink_usec);
    if (renderedUs <= 0)
        return;
    // For a transport_usec of 1500, clocks in step give 1500000 ns, so the stamp moves back by
    // 750000 and the uncertainty is 750000. Otherwise the value doubles to 3000000, the stamp
    // stays and the uncertainty is 1500000.
    const qint64 tripNs = qint64(info->transport_usec) * 1000 * (info->synchronized_clocks ? 1 : 2);
    // Both clocks are read back to back to carry the stamp over: its age on the wall clock is
    // taken off the monotonic time, the scale on which sounds are due. A stamp 3 ms old is dated 3
    // ms before monoNs.
    const qint64 realNs = clockNs(CLOCK_REALTIME);
    const qint64 monoNs = clockNs(CLOCK_MONOTONIC);
    const qint64 stampNs = qint64(info->timestamp.tv_sec) * 1000000000
                           + qint64(info->timestamp.tv_usec) * 1000
                           - (info->synchronized_clocks ? tripNs / 2 : 0);
    me->m_stream->addReport(qint64(renderedUs), monoNs - (realNs - stampNs), tripNs / 2);
}
