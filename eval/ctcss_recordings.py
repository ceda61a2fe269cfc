#!/usr/bin/env python3
"""Makes the squelch-tone evaluation recordings: tone tracks of the 50 tones in random orders and
in several timings, at several levels, alone, under speech (espeak-ng, band-limited 300-3400 Hz,
peak -3 dBFS) and off nominal; speech, music and noise without a tone. Each recording.wav (22050
Hz, 16-bit mono) has recording.truth beside it: one line per burst, "start end tone" (s, s, Hz
of the table), empty for the recordings without a tone.

Usage: eval/ctcss_recordings.py FOLDER [SEED]   (needs sox and espeak-ng)
"""
import os
import random
import subprocess
import sys

TONES = [67.0, 69.4, 71.9, 74.4, 77.0, 79.7, 82.5, 85.4, 88.5, 91.5, 94.8, 97.4, 100.0, 103.5,
         107.2, 110.9, 114.8, 118.8, 123.0, 127.3, 131.8, 136.5, 141.3, 146.2, 151.4, 156.7,
         159.8, 162.2, 165.5, 167.9, 171.3, 173.8, 177.3, 179.9, 183.5, 186.2, 189.9, 192.8,
         196.6, 199.5, 203.5, 206.5, 210.7, 218.1, 225.7, 229.1, 233.6, 241.8, 250.3, 254.1]
RATE = 22050

TEXTS = [
    "The night shift on the harbour channel starts at ten. Pilot boats call the tower before they "
    "leave the breakwater, and the tower answers with the berth, the tug and the tide. Nobody "
    "likes the fog that rolls in after midnight, because then every call takes twice as long.",
    "Unit four to control, we are at the junction of Mill Road and the old bridge. The lorry has "
    "lost part of its load across both lanes. Send a sweeper and a second car for the diversion, "
    "and tell the council that the lights on the bridge are out again.",
    "Good morning everyone, this is the weekly net. Please give your call sign, your name and "
    "your location, and keep your reports short so that we all get a turn. Signal reports are "
    "welcome, and if you hear a station that nobody answers, relay it for them.",
    "Weather for the coast: wind south west five to six, backing south later, rain then showers, "
    "visibility moderate or good, occasionally poor. The outlook for tomorrow is fair, with the "
    "wind easing in the afternoon and the swell going down by the evening.",
    "Can you read me? I have you at strength three, a lot of noise on the signal. Say again the "
    "last part, after the word warehouse. Roger, the delivery goes to gate seven, not gate two, "
    "and the driver needs a pass from the office on the first floor.",
]
VOICES = ["en", "en-us", "en+f3", "en-us+m3", "en+f2", "en-gb-x-rp+m5", "de", "fr+f1", "es+m2", "nl+f4"]


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def tone_track(path, bursts, total, level_db, scale=lambda i, f: f):
    """bursts: (start, end, tone) in s; `scale` moves burst i's frequency off its tone."""
    import array
    import math
    import wave
    amp = 10 ** (level_db / 20.0) * 32767
    samples = array.array("h", bytes(2 * int(total * RATE)))
    for i, (start, end, tone) in enumerate(bursts):
        f = scale(i, tone)
        a, b = int(start * RATE), min(int(end * RATE), len(samples))
        w = 2 * math.pi * f / RATE
        ph = random.random() * 2 * math.pi
        for n in range(a, b):
            samples[n] = int(round(amp * math.sin(w * (n - a) + ph)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(samples.tobytes())


def write_truth(path, bursts):
    with open(path, "w") as f:
        for start, end, tone in bursts:
            f.write(f"{start:.3f} {end:.3f} {tone:.1f}\n")


def duration(path):
    return float(subprocess.run(["soxi", "-D", path], check=True, capture_output=True, text=True).stdout)


def make_speech(folder, seconds, name):
    """espeak-ng in turns of voices and speeds until `seconds` are filled."""
    pieces = []
    total = 0.0
    k = 0
    while total < seconds:
        voice = VOICES[k % len(VOICES)]
        speed = 130 + 15 * (k % 5)
        piece = os.path.join(folder, f"_piece{k}.wav")
        run("espeak-ng", "-v", voice, "-s", str(speed), "-w", piece, TEXTS[k % len(TEXTS)])
        pieces.append(piece)
        total += duration(piece) + 0.4
        k += 1
    raw = os.path.join(folder, f"_{name}_raw.wav")
    run("sox", *pieces, "-r", str(RATE), "-b", "16", raw, "pad", "0", "0.4", "trim", "0", str(seconds))
    for p in pieces:
        os.remove(p)
    return raw


def mix(out, a, b):
    run("sox", "-m", "-v", "1", a, "-v", "1", b, "-b", "16", out)


def bursts_in_turn(order, on, off, lead=1.137):
    bursts, t = [], lead
    for tone in order:
        bursts.append((t, t + on, tone))
        t += on + off
    return bursts, t


def main():
    folder = sys.argv[1]
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 38
    random.seed(seed)
    os.makedirs(folder, exist_ok=True)
    order = TONES[:]
    random.shuffle(order)

    def track(name, bursts, total, level, scale=lambda i, f: f):
        path = os.path.join(folder, name + ".wav")
        tone_track(path, bursts, total, level, scale)
        write_truth(os.path.join(folder, name + ".truth"), bursts)
        return path

    six, total = bursts_in_turn(order, 6.0, 3.0)
    off = lambda i, f: f * (1.005 if i % 2 == 0 else 0.995)
    for level in (-10, -20, -30, -35):
        track(f"tones{-level}", six, total, level)
    track("tones20-off", six, total, -20, off)
    track("tones30-off", six, total, -30, off)

    # under speech: the same bursts beneath speech band-limited to a radio's 300-3400 Hz
    raw = make_speech(folder, total, "under")
    band = os.path.join(folder, "_under_band.wav")
    run("sox", raw, band, "sinc", "300-3400", "norm", "-3")
    for level in (-20, -30, -35):
        tones = track(f"_speech{-level}", six, total, level)
        mix(os.path.join(folder, f"speech{-level}.wav"), band, tones)
        os.rename(tones.replace(".wav", ".truth"), os.path.join(folder, f"speech{-level}.truth"))
        os.remove(tones)
    # harder than the targets: under white noise (-25 dBFS RMS), under speech that keeps its
    # voice's fundamental
    tones = track("_noise30", six, total, -30)
    noise = os.path.join(folder, "_noise.wav")
    run("sox", "-n", "-r", str(RATE), "-b", "16", noise, "synth", str(total), "whitenoise", "vol", "-20.2dB")
    mix(os.path.join(folder, "noise30.wav"), noise, tones)
    os.rename(tones.replace(".wav", ".truth"), os.path.join(folder, "noise30.truth"))
    os.remove(tones)
    raw_norm = os.path.join(folder, "_under_raw.wav")
    run("sox", raw, raw_norm, "norm", "-3")
    tones = track("_rawspeech20", six, total, -20)
    mix(os.path.join(folder, "rawspeech20.wav"), raw_norm, tones)
    os.rename(tones.replace(".wav", ".truth"), os.path.join(folder, "rawspeech20.truth"))
    os.remove(tones)
    tones = track("_speech30-off", six, total, -30, off)
    mix(os.path.join(folder, "speech30-off.wav"), band, tones)
    os.rename(tones.replace(".wav", ".truth"), os.path.join(folder, "speech30-off.truth"))
    os.remove(tones)

    # other timings, in other orders: 1 s bursts with 1 s gaps; bursts that stop for 1 s and come
    # back; tones that change without a gap, neighbours after each other
    random.shuffle(order)
    short, total = bursts_in_turn(order, 1.0, 1.0)
    track("bursts1s", short, total, -25)
    again, t = [], 1.071
    for tone in order:
        again += [(t, t + 3.0, tone), (t + 4.0, t + 7.0, tone)]
        t += 10.0
    track("gap1s", again, t, -25)
    changes, t = [], 1.033
    for tone in sorted(TONES) + sorted(TONES, reverse=True)[1:]:
        changes.append((t, t + 2.0, tone))
        t += 2.0
    track("changes", changes, t + 1.0, -25)

    # nothing to hear: speech (raw and band-limited), music, noise
    raw = make_speech(folder, 600.0, "notone")
    run("sox", raw, os.path.join(folder, "speech-raw.wav"), "norm", "-3")
    run("sox", raw, os.path.join(folder, "speech-band.wav"), "sinc", "300-3400", "norm", "-3")
    for name in ("speech-raw", "speech-band"):
        write_truth(os.path.join(folder, name + ".truth"), [])
    run("sox", "-n", "-r", str(RATE), "-b", "16", os.path.join(folder, "noise-white.wav"),
        "synth", "300", "whitenoise", "vol", "-10dB")
    run("sox", "-n", "-r", str(RATE), "-b", "16", os.path.join(folder, "noise-pink.wav"),
        "synth", "300", "pinknoise", "vol", "-6dB")
    for name in ("noise-white", "noise-pink"):
        write_truth(os.path.join(folder, name + ".truth"), [])
    make_music(folder)
    make_music(folder, "music-sines", semitones=3, bar_s=1.5, sine_chords=True)
    for f in os.listdir(folder):
        if f.startswith("_"):
            os.remove(os.path.join(folder, f))


def make_music(folder, name="music", semitones=0, bar_s=2.0, sine_chords=False):
    """Three minutes of synthesised music on equal-tempered notes, some of which lie within 0.2 %
    of a squelch tone (E2 82.41 Hz, C#2 69.30 Hz): a plucked bass line, sawtooth and square chords,
    organ-like notes with their harmonics and a fifth; with `sine_chords`, also triads of pure
    sines, whose lowest note is alone below 262 Hz (no receiver can tell it from a tone)."""
    notes = [41.20, 55.0, 69.30, 73.42, 82.41, 98.0, 110.0, 123.47, 146.83, 164.81, 196.0, 220.0, 246.94]
    shift = 2 ** (semitones / 12)
    parts = []
    for bar in range(int(180 / bar_s)):
        root = notes[(bar * (3 if sine_chords else 1)) % (len(notes) if sine_chords else 7)] * shift
        third, fifth = root * 2 ** (4 / 12), root * 2 ** (7 / 12)
        kinds = [f"synth {bar_s} pluck {root:.2f} pluck {root * 2:.2f}",
                 f"synth {bar_s} sawtooth {root * 2:.2f} square {third * 2:.2f} sawtooth {fifth * 2:.2f}",
                 f"synth {bar_s} sine {root:.2f} sine {root * 2:.2f} sine {root * 3:.2f} sine {fifth * 2:.2f}",
                 f"synth {bar_s} triangle {root * 8:.2f} triangle {third * 8:.2f}"]
        if sine_chords:
            kinds.append(f"synth {bar_s} sine {root:.2f} sine {third:.2f} sine {fifth:.2f}")
        part = os.path.join(folder, f"_bar{bar:03d}.wav")
        run("sox", "-n", "-r", str(RATE), "-b", "16", part, *kinds[bar % len(kinds)].split(), "remix", "-", "fade",
            "0.02", str(bar_s), "0.1", "vol", "-12dB")
        parts.append(part)
    path = os.path.join(folder, name + ".wav")
    run("sox", *parts, path, "norm", "-3")
    write_truth(os.path.join(folder, name + ".truth"), [])


if __name__ == "__main__":
    main()
