#!/usr/bin/env bash
# Takes the README's screenshots by running a practice session as a user would:
# its own X server (Xvfb, 1440x900) and PulseAudio null sink, the real program,
# xdotool for the mouse and keyboard, ImageMagick's import for the pictures.
# Writes docs/experimenter-window.png (idle, after start-up),
# docs/session-experimenter.png and docs/session-listener.png.
# Usage: screenshots.sh [path to a built lullen; default: builds build/shots]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
docs="$root/docs"

"$root/scripts/deps.sh" run
"$root/scripts/deps.sh" docs
if [ $# -ge 1 ]; then
    app=$(realpath "$1")
else
    "$root/scripts/build.sh" shots -DCMAKE_BUILD_TYPE=Release -DLULLEN_BUILD_TESTS=OFF
    app="$root/build/shots/app/lullen"
fi

work=$(mktemp -d /tmp/lullen-shots.XXXXXX)
xvfb_pid=""
app_pid=""
source "$root/scripts/audio-env.sh"

cleanup() {
    set +e
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null && wait "$app_pid" 2>/dev/null
    stop_audio
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null && wait "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

fail() { echo "screenshots: $*" >&2; exit 1; }

# The experimenter's home, seen by the program as /home/experimenter when a
# private mount namespace can lay it over /home; else under the work folder.
mkdir -p "$work/home/experimenter/Desktop"
run_app=()
if [ -d /home ]; then
    if [ "$(id -u)" -eq 0 ] && unshare -m true 2>/dev/null; then
        run_app=(unshare -m)
    elif unshare -rm true 2>/dev/null; then
        run_app=(unshare -rm)
    fi
fi
if [ ${#run_app[@]} -gt 0 ]; then
    home=/home/experimenter
    run_app+=(sh -c 'mount --bind "$1" /home && HOME=/home/experimenter exec "$2"' sh
              "$work/home" "$app")
else
    echo "screenshots: no private mount namespace; the home shows as $work/home/experimenter" >&2
    home="$work/home/experimenter"
    run_app=(env HOME="$home" "$app")
fi
stimuli_here="$work/home/experimenter/Desktop/stimuli"
stimuli_seen="$home/Desktop/stimuli"

# The quick start's example folder: MOV001_* carry "001" of subject code
# CHD001, the mother's voice; the others are strangers.
mkdir -p "$stimuli_here"
cp "$root"/examples/stimuli/*.wav "$stimuli_here/"

# Our own X server on the first free display number.
display=""
for n in $(seq 90 140); do
    if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ]; then
        display=":$n"
        break
    fi
done
[ -n "$display" ] || fail "no free X display number"
Xvfb "$display" -screen 0 1440x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=$display
for _ in $(seq 1 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done
xdotool getdisplaygeometry >/dev/null 2>&1 || fail "Xvfb did not start; see $work/xvfb.log"

start_audio

# Waits up to 10 s for a window whose title contains $1; prints its id.
wait_window() {
    local id
    for _ in $(seq 1 100); do
        id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -n 1) || true
        if [ -n "$id" ]; then
            echo "$id"
            return 0
        fi
        sleep 0.1
    done
    fail "no window \"$1\" appeared"
}

# Clicks at x y inside a window, as the pointer would.
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.3; }

# Moves the pointer off the windows so that no button shows its hover look.
park_pointer() { xdotool mousemove 1439 899; sleep 0.3; }

shoot() { import -window "$1" "png:$2"; }

"${run_app[@]}" >"$work/app.log" 2>&1 &
app_pid=$!
main=$(wait_window "Main Window")
sleep 1.5
park_pointer
shoot "$main" "$docs/experimenter-window.png"

# Places inside the experimenter window (1152x810, 0.8 of the screen).
n_times=(253 352)
practice=(53 451)
go=(244 451)

# Two presentations of each file give the trend counts from 0 to 2.
click "$main" "${n_times[@]}"
xdotool key --clearmodifiers ctrl+a
xdotool type --delay 40 2
xdotool key Tab
sleep 0.3

click "$main" "${practice[@]}"
chooser=$(wait_window "Select a folder")
xdotool windowfocus --sync "$chooser"
sleep 0.3
xdotool type --delay 20 "$stimuli_seen"
xdotool key Return
for _ in $(seq 1 50); do
    xdotool search --onlyvisible --name "Select a folder" >/dev/null 2>&1 || break
    sleep 0.1
done
sleep 1
click "$main" "${go[@]}"
# One screen: the warning that the listener can see this window. Its default
# is Cancel; Tab moves to "Go on".
view=$(wait_window "Listener's screen")
xdotool windowfocus --sync "$view"
sleep 0.3
xdotool key Tab space
listener=$(wait_window "Subject Window")
sleep 1

# Places inside the listener window (576x360).
ready=(288 180)
mother=(144 180)
stranger=(420 180)

# 1 when the listener window's "Mother" label is drawn black (answer buttons on),
# 0 when it is greyed out (waiting for the sound, or showing the feedback).
answers_enabled() {
    local darkest
    darkest=$(import -window "$listener" png:- 2>/dev/null | convert png:- \
        -crop 120x20+84+170 +repage -colorspace Gray -format '%[fx:minima]' info: \
        2>/dev/null) || return 1
    awk -v d="$darkest" 'BEGIN { exit !(d < 0.1) }'
}

wait_answers() {
    for _ in $(seq 1 50); do
        answers_enabled && return 0
        sleep 0.1
    done
    fail "the answer buttons did not come on within 5 s"
}

# Fraction of the listener window's pixels that are the tick's green.
green_share() {
    import -window "$listener" png:- | convert png:- -fuzz 25% -fill black +opaque '#10ff00' -fill white \
        -opaque '#10ff00' -colorspace Gray -format '%[fx:mean]' info:
}

click "$listener" "${ready[@]}"

# A listener who is mostly right; the trend gets counts of 0, 1 and 2.
pattern=(mother stranger mother stranger stranger mother mother stranger)
answered=0
listener_shot=""
for answer in "${pattern[@]}"; do
    wait_answers
    if [ "$answer" = mother ]; then
        click "$listener" "${mother[@]}"
    else
        click "$listener" "${stranger[@]}"
    fi
    answered=$((answered + 1))
    park_pointer
    # A tick on the first correct answer after a few trials.
    if [ -z "$listener_shot" ] && [ "$answered" -ge 3 ] &&
        awk -v g="$(green_share)" 'BEGIN { exit !(g > 0.02) }'; then
        shoot "$listener" "$docs/session-listener.png"
        listener_shot=yes
    fi
    if [ "$answered" -eq 6 ]; then
        # The listener window moved aside, as onto a second screen, while the
        # next sound waits its turn: the experimenter window shows its charts.
        sleep 0.5
        xdotool windowmove "$listener" 1440 0
        sleep 0.7
        shoot "$main" "$docs/session-experimenter.png"
        xdotool windowmove "$listener" 432 270
        sleep 0.3
    fi
done
[ -n "$listener_shot" ] || fail "no correct answer showed its tick"

echo "Wrote $docs/experimenter-window.png, $docs/session-experimenter.png, $docs/session-listener.png"
