#pragma once

#include <QAudio>
#include <QAudioFormat>
#include <QObject>
#include <QString>

#include <atomic>

class SoundStream;
struct pa_context;
struct pa_server_info;
struct pa_sink_info;
struct pa_stream;
struct pa_threaded_mainloop;
struct pa_time_event;

// What a session's sound went through, as the sound server tells it once the
// stream is ready. Empty texts and zero rates are what it did not tell.
struct OutputDescription
{
    QString serverName;        // the server's package name, such as "pulseaudio"
    QString serverVersion;
    QString deviceName;        // the sink the stream plays to
    QString deviceDescription; // its name for people
    int deviceRateHz = 0;      // the sink's rate; the server resamples the stream to it
    int streamRateHz = 0;      // the stream's own rate, the session's fs
};

// The session's output: one PulseAudio playback stream, filled from a
// SoundStream on the sound server connection's own thread, so a busy window
// cannot starve it. It also dates the stream: a few times a second it asks
// the server where its rendering stands, and hands the answer, dated on the
// monotonic clock, to the stream's clock.
//
// Nothing waits for the server without a limit: a server that cannot be
// reached, refuses the stream or does not answer within kOpenTimeoutMs makes
// start() fail; one that goes away later stops the output (stateChanged).
class SoundOutput : public QObject
{
    Q_OBJECT

public:
    // What the server is asked to hold ahead of its rendering, µs. A sound must
    // be queued this long before it is due to start on time.
    static constexpr qint64 kBufferUs = 100000;
    // How often the output asks for more, µs.
    static constexpr qint64 kRequestUs = 10000;
    // How often the server is asked for the stream's timing, at most, ns.
    static constexpr qint64 kTimingEveryNs = 10000000;
    // The longest wait for the server while opening, ms.
    static constexpr int kOpenTimeoutMs = 5000;

    // Mono float samples at the format's rate.
    explicit SoundOutput(const QAudioFormat &format, QObject *parent = nullptr);
    ~SoundOutput() override;

    QAudioFormat format() const { return m_format; }
    // Connects to the sound server and starts the stream, rendering `stream`
    // (not owned; it must outlive the output's running). False when the output
    // cannot be opened; error() and errorText() then say why.
    bool start(SoundStream *stream);
    // Ends the stream and the connection; nothing is rendered afterwards.
    void stop();

    QAudio::State state() const { return m_state; }
    QAudio::Error error() const { return m_error; }
    QString errorText() const { return m_errorText; }
    // The rendered position (µs of stream) now, by the server's reports.
    qint64 processedUSecs() const;

signals:
    void stateChanged(QAudio::State state);
    // Once after start(), when the server has answered what it plays the
    // stream through; never when it does not answer.
    void described(const OutputDescription &description);

private:
    static void onContextState(pa_context *context, void *self);
    static void onStreamState(pa_stream *stream, void *self);
    static void onWrite(pa_stream *stream, size_t bytes, void *self);
    static void onTiming(pa_stream *stream, int success, void *self);
    static void onOpenTimeout(struct pa_mainloop_api *api, pa_time_event *event,
                              const struct timeval *tv, void *self);
    static void onServerInfo(pa_context *context, const pa_server_info *info, void *self);
    static void onSinkInfo(pa_context *context, const pa_sink_info *info, int eol, void *self);
    // With the loop locked, the stream ready: asks the server what the stream
    // plays through, without waiting for the answers.
    void describe();
    // Output thread: one of describe()'s questions has its answer; after the
    // last, described() is emitted on the window's thread.
    void answeredDescription();
    // Waits, with the loop locked, until `ready` or the server failed or the
    // open deadline passed; false unless ready.
    template <typename Ready> bool waitFor(Ready ready, const char *what);
    // Output thread: the connection or the stream went away while running.
    void lostServer();
    void fail(const QString &why);

    QAudioFormat m_format;
    SoundStream *m_stream = nullptr;
    pa_threaded_mainloop *m_loop = nullptr;
    pa_context *m_context = nullptr;
    pa_stream *m_pulseStream = nullptr;
    bool m_timedOut = false;           // output thread, under the loop's lock
    bool m_running = false;            // likewise: started and not yet lost
    bool m_timingPending = false;      // likewise
    qint64 m_lastTimingRequestNs = 0;  // likewise
    OutputDescription m_description;   // likewise, until it is told
    int m_descriptionAnswers = 0;      // likewise: questions still unanswered
    QAudio::State m_state = QAudio::StoppedState;
    QAudio::Error m_error = QAudio::NoError;
    QString m_errorText;
};
