#pragma once
// The CTCSS tone table: what the detector looks for, the generator emits, the dialogs offer and
// the bits of settings.ctcss_active name.
constexpr int CTCSS_TONES = 50;
constexpr int CTCSS_NO_TONE = 50;
extern const double CtcssTones[CTCSS_TONES];
