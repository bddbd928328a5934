#!/usr/bin/env bash
# zolt_render --midi end to end: the demonstration song with two factory
# sounds, the level options measured by sox, the progress line on a terminal
# only, and broken MIDI files refused with their offset and status 2.
set -euo pipefail
render=$1 make_song=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

# Bytes from hex words; a track chunk around its body; a header chunk.
hex() { local out=""; for b in $1; do out+="\\x$b"; done; printf "$out"; }
track() {
  local n; n=$(wc -w <<<"$1")
  hex "4d 54 72 6b $(printf '%02x %02x %02x %02x' $((n >> 24 & 255)) $((n >> 16 & 255)) $((n >> 8 & 255)) $((n & 255))) $1"
}
header() { hex "4d 54 68 64 00 00 00 $1 00 $2 00 $3 ${4:-01 e0}"; } # length, type, tracks[, division: 480]
peak_db() {
  sox "$1" -n stat 2>&1 | awk '/Maximum amplitude/ {mx = $3} /Minimum amplitude/ {mn = -$3}
    END {p = mx > mn ? mx : mn; printf "%.4f\n", 20 * log(p) / log(10)}'
}

"$make_song" "$dir/song.mid"
song_seconds=23.79 # 7 bars at 96 BPM, one at 84, one at 70
for sound in 58 36; do
  "$render" --factory "$sound" --midi "$dir/song.mid" --out "$dir/song-$sound.wav" > "$dir/out.txt" 2> "$dir/err.txt"
  grep -Eq "song-$sound.wav \((Tine Keys|Velvet Strings), song.mid\): [0-9.]+ s, peak 0\.[0-9]+ \(-[0-9.]+ dBFS\), rms 0\.[0-9]+ \(-[0-9.]+ dBFS\)$" "$dir/out.txt" ||
    fail "summary: $(cat "$dir/out.txt")"
  [ ! -s "$dir/err.txt" ] || fail "standard error is not a terminal, yet: $(cat "$dir/err.txt")"
  seconds=$(soxi -D "$dir/song-$sound.wav")
  awk -v s="$seconds" -v m="$song_seconds" 'BEGIN { exit !(s > m + 0.1 && s < m + 8) }' || fail "length $seconds s"
  sox "$dir/song-$sound.wav" -n stat 2> "$dir/stat.txt"
  awk '/RMS +amplitude/ {r = $3} /Mean +amplitude/ {m = $3} END {exit !(r > 0.01 && m < 0.001 && m > -0.001)}' "$dir/stat.txt" ||
    fail "level or DC of sound $sound: $(cat "$dir/stat.txt")"
done

# --normalize: the peak at -1 dBFS as sox reads the 16-bit file.
"$render" --factory 58 --midi "$dir/song.mid" --normalize --out "$dir/loud.wav" > "$dir/out.txt"
grep -q 'peak 0.891 (-1.00 dBFS)' "$dir/out.txt" || fail "normalized summary: $(cat "$dir/out.txt")"
db=$(peak_db "$dir/loud.wav")
awk -v d="$db" 'BEGIN { exit !(d > -1.01 && d < -0.99) }' || fail "normalized peak $db dBFS"
# --gain after --normalize, and a gain of its own.
"$render" --factory 58 --midi "$dir/song.mid" --normalize --gain -6 --out "$dir/quiet.wav" > /dev/null
db=$(peak_db "$dir/quiet.wav")
awk -v d="$db" 'BEGIN { exit !(d > -7.01 && d < -6.99) }' || fail "normalized -6 dB peak $db dBFS"
base=$(peak_db "$dir/song-58.wav")
"$render" --factory 58 --midi "$dir/song.mid" --gain 3.5 --out "$dir/up.wav" > /dev/null
db=$(peak_db "$dir/up.wav")
awk -v d="$db" -v b="$base" 'BEGIN { exit !(d - b > 3.49 && d - b < 3.51) }' || fail "gain 3.5 dB: $base -> $db dBFS"
"$render" --factory 58 --midi "$dir/song.mid" --gain 20 --out "$dir/clip.wav" > /dev/null 2> "$dir/err.txt"
grep -q 'clip.wav clips: its peak would be +' "$dir/err.txt" || fail "no clipping warning: $(cat "$dir/err.txt")"

# One channel of the song: the bass (channel 2) alone is quieter than all.
"$render" --factory 58 --midi "$dir/song.mid" --channel 2 --out "$dir/bass.wav" > /dev/null
rms_all=$(sox "$dir/song-58.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
rms_bass=$(sox "$dir/bass.wav" -n stat 2>&1 | awk '/RMS +amplitude/ {print $3}')
awk -v a="$rms_all" -v b="$rms_bass" 'BEGIN { exit !(b > 0.005 && b < a * 0.9) }' || fail "channel 2: $rms_bass of $rms_all"

# A long render on a terminal shows its progress in place: 100 seconds of an
# eight-note chord (one tick of 16.8 s a quarter, the chord held 6 ticks),
# well over a second to render here.
chord="30 34 37 3b 3e 41 45 48"
on="" off=""
for n in $chord; do on+="00 90 $n 40 "; off+="00 80 $n 00 "; done
{ header 06 00 01 "00 01"; track "00 ff 51 03 ff ff ff $on 06 ${off#00 } 00 ff 2f 00"; } > "$dir/long.mid"
script -qec "$render --factory 6 --midi $dir/long.mid --out $dir/long.wav" /dev/null > "$dir/tty.txt"
grep -q $'\rlong.mid: [0-9]* / 101 s ([0-9]*%)' "$dir/tty.txt" || fail "no progress line on a terminal: $(cat -v "$dir/tty.txt")"
grep -q 'long.wav (Warm Pad, long.mid): 10[0-9].[0-9]* s' "$dir/tty.txt" || fail "long render: $(cat -v "$dir/tty.txt")"

# Broken files: each refused with its offset and fault, status 2, no WAV.
note="00 90 3c 40 60 80 3c 00 00 ff 2f 00"
bad() { # name, expected message; the file on standard input
  cat > "$dir/$1.mid"
  local status=0
  "$render" --midi "$dir/$1.mid" --out "$dir/$1.wav" > /dev/null 2> "$dir/err.txt" || status=$?
  [ "$status" -eq 2 ] || fail "$1: status $status"
  grep -qF "zolt_render: $dir/$1.mid: $2" "$dir/err.txt" || fail "$1: $(cat "$dir/err.txt")"
  [ ! -e "$dir/$1.wav" ] || fail "$1: wrote a file"
}
{ header 06 00 01; hex "4d 54 72"; } | bad truncated-chunk "byte 14: chunk header cut short: 3 of 8 bytes"
{ header 07 00 01; track "$note"; } | bad header-length "byte 4: header length is 7 bytes, not 6"
{ header 06 00 01; track "00 3c 40 $note"; } | bad running-status "byte 23: running status with no previous status"
{ header 06 00 01; track "81 80 80 80 00 90 3c 40 $note"; } | bad five-byte-number \
  "byte 22: variable-length number (a delta time) longer than four bytes"
{ header 06 00 01; hex "4d 54 72 6b 00 00 01 00"; hex "$note"; } | bad track-past-end \
  "byte 18: track 1 is 256 bytes long, but only 12 bytes are left in the file"
{ header 06 01 02; track "$note"; } | bad missing-track "byte 34: file ends after 1 of 2 tracks"
printf 'not a MIDI file' | bad text "byte 0: not a standard MIDI file: starts with 'not ', not 'MThd'"
: | bad empty "byte 0: file of 0 bytes ends inside the header chunk"

status=0
"$render" --midi "$dir/none.mid" --out "$dir/none.wav" 2> "$dir/err.txt" || status=$?
[ "$status" -eq 2 ] && grep -q "none.mid: cannot open" "$dir/err.txt" || fail "missing file: $status $(cat "$dir/err.txt")"
for args in "--channel 0" "--channel 17" "--channel 1.5" "--gain loud" "--gain 60" "--gain nan" \
            "--factory 1 --performance x.cfg" "--showcase $dir/s"; do
  status=0
  "$render" --midi "$dir/song.mid" $args --out "$dir/bad.wav" > /dev/null 2>&1 || status=$?
  [ "$status" -eq 2 ] || fail "accepted: $args (status $status)"
done
[ ! -e "$dir/bad.wav" ] || fail "bad arguments wrote a file"
echo "midi render tool: all checks passed"
