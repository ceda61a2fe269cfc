# Sourced by the benchmark scripts. make_recording DIR writes DIR/recording.wav (10 minutes at
# 22050 Hz, 16-bit mono: every 5 s the sixteen DTMF digits, 100 ms tone and 100 ms pause, then
# 1.8 s of quiet, under a 100.0 Hz squelch tone and a noise floor) and the same samples as raw
# signed 16-bit words in DIR/recording.raw (multimon-ng's raw input: 22050 Hz mono). The noise
# is seeded (sox -R), so every run makes the same bytes.
make_recording() {
  local work=$1
  local rows=(697 697 697 697 770 770 770 770 852 852 852 852 941 941 941 941)
  local cols=(1209 1336 1477 1633 1209 1336 1477 1633 1209 1336 1477 1633 1209 1336 1477 1633)
  local parts=() i
  for i in "${!rows[@]}"; do
    sox -R -n -r 22050 -b 16 -c 1 "$work/digit$i.wav" synth 0.1 sine "${rows[$i]}" synth 0.1 sine mix "${cols[$i]}" \
      gain -n -9 pad 0 0.1
    parts+=("$work/digit$i.wav")
  done
  sox -R "${parts[@]}" "$work/block.wav" pad 0 1.8
  sox -R "$work/block.wav" "$work/digits.wav" repeat 119
  sox -R -n -r 22050 -b 16 -c 1 "$work/ctcss.wav" synth 600 sine 100 gain -n -20
  sox -R -n -r 22050 -b 16 -c 1 "$work/noise.wav" synth 600 whitenoise gain -n -46
  sox -R -m -v 1 "$work/digits.wav" -v 1 "$work/ctcss.wav" -v 1 "$work/noise.wav" -b 16 "$work/recording.wav" trim 0 600
  sox -R "$work/recording.wav" -t raw -e signed-integer -b 16 -c 1 -r 22050 "$work/recording.raw"
}

# make_rates DIR: the same recording at 44100 and 48000 Hz (DIR/recording44100.wav,
# DIR/recording48000.wav), converted by sox.
make_rates() {
  local work=$1 rate
  for rate in 44100 48000; do sox -R "$work/recording.wav" -r "$rate" "$work/recording$rate.wav"; done
}

# make_ctcss_recording DIR RATE: DIR/ctcss-RATE.wav, 90 s of ten squelch tones (6 s each at -12 dB,
# then 3 s without) under a noise floor at -50 dB, for comparing the tones and times logged.
make_ctcss_recording() {
  local work=$1 rate=$2 parts=() tone
  for tone in 67.0 88.5 100.0 123.0 151.4 203.5 250.3 71.9 114.8 186.2; do
    sox -R -n -r 22050 -b 16 -c 1 "$work/ct$tone.wav" synth 6 sine "$tone" gain -n -12 pad 0 3
    parts+=("$work/ct$tone.wav")
  done
  sox -R "${parts[@]}" "$work/ct-tones.wav"
  sox -R -n -r 22050 -b 16 -c 1 "$work/ct-noise.wav" synth 90 whitenoise gain -n -50
  sox -R -m "$work/ct-tones.wav" "$work/ct-noise.wav" -b 16 -r "$rate" "$work/ctcss-$rate.wav"
}
