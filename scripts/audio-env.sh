# Sourced by the test and bench scripts: a private PulseAudio daemon with a null
# sink, kept rendering by a silent stream, all stopped by process id on exit.
# The sink runs at the sessions' default rate and format, as a 48 kHz card
# would, so no resampling stands between the program's stream and the monitor.
# After `start_audio`, PULSE_SERVER points at the daemon.

audio_pids=()
audio_dir=""

start_audio() {
    audio_dir=$(mktemp -d /tmp/lullen-audio.XXXXXX)
    mkdir -p "$audio_dir/runtime" "$audio_dir/home"
    chmod 700 "$audio_dir/runtime"
    export XDG_RUNTIME_DIR="$audio_dir/runtime"
    local home_saved=$HOME
    HOME="$audio_dir/home" pulseaudio --daemonize=no --exit-idle-time=-1 -n \
        --load="module-null-sink rate=48000 channels=1 format=float32le" \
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
    pacat --playback --raw --format=float32le --channels=1 --rate=48000 --latency-msec=10 \
        < /dev/zero 2>/dev/null &
    audio_pids+=($!)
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
