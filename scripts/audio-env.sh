# Sourced by the test and bench scripts: a private PulseAudio daemon with a null
# sink, kept rendering by a silent stream, all stopped by process id on exit.
# The sink runs at the sessions' default rate and format, as a 48 kHz card
# would, so no resampling stands between the program's stream and the monitor.
# After `start_audio`, PULSE_SERVER points at the daemon.
#
# Opt-in, for measuring on a server configured like a desktop's:
#   LULLEN_AUDIO_SINK="FORMAT CHANNELS RATE"  the sink's sample format, channels and rate instead,
#       e.g. "s16le 2 44100" (PulseAudio's default) or "s16le 2 48000";
#   LULLEN_AUDIO_OTHER_STREAM=1  another program's stream (stereo 44.1 kHz,
#       silent) plays on the sink all along, as a desktop's player would.

audio_pids=()
audio_dir=""

start_audio() {
    audio_dir=$(mktemp -d /tmp/lullen-audio.XXXXXX)
    mkdir -p "$audio_dir/runtime" "$audio_dir/home"
    chmod 700 "$audio_dir/runtime"
    export XDG_RUNTIME_DIR="$audio_dir/runtime"
    local home_saved=$HOME
    local format channels rate
    read -r format channels rate <<<"${LULLEN_AUDIO_SINK:-float32le 1 48000}"
    HOME="$audio_dir/home" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
        --load="module-null-sink rate=$rate channels=$channels format=$format" \
        --load="module-native-protocol-unix auth-anonymous=1" \
        --log-target=file:"$audio_dir/pulse.log" &
    audio_pids+=($!)
    export HOME=$home_saved
    export PULSE_SERVER="unix:$XDG_RUNTIME_DIR/pulse/native"
    local i
    for i in $(seq 1 100); do
        pactl info >/dev/null 2>&1 && break
        sleep 0.1
    done
    if ! pactl info >/dev/null 2>&1; then
        echo "PulseAudio did not start; see $audio_dir/pulse.log" >&2
        return 1
    fi
    pactl set-default-sink null >/dev/null 2>&1 || true
    # An idle null sink renders in 2-second blocks; a silent stream keeps it in
    # step. At pacat's default latency (about 2 s) the sink still renders in big
    # blocks and holds sounds up mid-way; 10 ms keeps it rendering like a card.
    pacat --playback --raw --format="$format" --channels="$channels" --rate="$rate" \
        --latency-msec=10 < /dev/zero 2>/dev/null &
    audio_pids+=($!)
    if [ -n "${LULLEN_AUDIO_OTHER_STREAM:-}" ]; then
        pacat --playback --raw --format=s16le --channels=2 --rate=44100 --latency-msec=40 \
            < /dev/zero 2>/dev/null &
        audio_pids+=($!)
    fi
}

stop_audio() {
    local i
    # Newest first: the keep-alive stream goes before its daemon.
    for ((i = ${#audio_pids[@]} - 1; i >= 0; i--)); do
        kill "${audio_pids[i]}" 2>/dev/null || true
        wait "${audio_pids[i]}" 2>/dev/null || true
    done
    audio_pids=()
    [ -n "$audio_dir" ] && rm -rf "$audio_dir"
    audio_dir=""
}
