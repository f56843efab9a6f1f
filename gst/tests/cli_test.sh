#!/bin/sh
# The loadable plugin through the GStreamer tools, as the README shows it:
# gst-inspect-1.0 lists both elements with their properties, and the
# README's launch lines run headless (a fakesink in place of the window).
# Usage: cli_test.sh GST_INSPECT GST_LAUNCH PLUGIN_DIR DATA_DIR WORK_DIR
set -eu
inspect=$1 launch=$2 plugin_dir=$3 data=$4 work=$5
export GST_PLUGIN_PATH="$plugin_dir"
mkdir -p "$work"
fail() { echo "FAIL: $*" >&2; exit 1; }

out=$("$inspect" tessivarcolor) || fail "gst-inspect-1.0 tessivarcolor failed"
for word in "Tessivar thermal colour" "SINK template" "SRC template" GRAY16_LE NV16 "1:4:0:0" \
    palette palette-file span-mode span-low span-high span-unit damping alarms alarm-colours alarm-band \
    alarm-style alarm-exact noise-reduction scale legend raw-map post-messages interval growing \
    kelvin-per-count kelvin-offset planck-r1 planck-b planck-f planck-o planck-r2 emissivity object-distance \
    reflected-temp atmospheric-temp relative-humidity window-temp window-transmission; do
  echo "$out" | grep -q -- "$word" || fail "gst-inspect-1.0 tessivarcolor does not show '$word'"
done
out=$("$inspect" tessivardemux) || fail "gst-inspect-1.0 tessivardemux failed"
echo "$out" | grep -q -- "application/x-tessivar-thermal" || fail "gst-inspect-1.0 tessivardemux does not show its caps"
out=$("$inspect" tessivarfilesrc) || fail "gst-inspect-1.0 tessivarfilesrc failed"
for word in "Tessivar thermal file source" location framerate; do
  echo "$out" | grep -q -- "$word" || fail "gst-inspect-1.0 tessivarfilesrc does not show '$word'"
done

# A test pattern (README: to a window; here to a fakesink).
"$launch" -q videotestsrc num-buffers=30 ! video/x-raw,format=GRAY16_LE,width=320,height=240 \
  ! tessivarcolor palette=inferno legend=true ! videoconvert ! fakesink \
  || fail "test pattern line"

# The camera line with a test pattern in place of v4l2src.
"$launch" -q videotestsrc num-buffers=10 ! video/x-raw,format=GRAY16_LE,width=160,height=120 \
  ! tessivarcolor scale=4 span-mode=plateau damping=0.8 legend=true ! videoconvert ! fakesink \
  || fail "camera line (with videotestsrc)"

if [ ! -f "$data/sample.seq" ]; then
  echo "sample files not present: the WebM line was not run"
  exit 77
fi
if ! "$inspect" vp8enc >/dev/null 2>&1 || ! "$inspect" webmmux >/dev/null 2>&1; then
  echo "vp8enc/webmmux missing (gstreamer1.0-plugins-good): the WebM line was not run"
  exit 77
fi
# The sample sequence through playbin (the type finder and tessivardemux).
"$launch" -q playbin uri="file://$(cd "$data" && pwd)/sample.seq" video-sink=fakesink \
  || fail "playbin of the sample sequence"

rm -f "$work/hummingbird.webm"
"$launch" -q tessivarfilesrc location="$data/sample.seq" ! tessivarcolor palette=iron legend=true alarms=above:34C \
  ! videoconvert ! vp8enc ! webmmux ! filesink location="$work/hummingbird.webm" \
  || fail "sample sequence to WebM line"
size=$(wc -c < "$work/hummingbird.webm")
[ "$size" -gt 1000 ] || fail "WebM file has only $size bytes"
echo "ok"
