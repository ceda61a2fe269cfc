#pragma once
// The settings file the program writes for the default settings, byte for byte.

namespace test_support {

inline constexpr const char* DEFAULT_SETTINGS_FILE =
    "Soundcard: 0\r\n"
    "Sample rate: 20000\r\n"
    "FFT length: 1024\r\n"
    "Log freq scale: 0\r\n"
    "Max amp: 0.1\r\n"
    "Base frequency: 0\r\n"
    "Frequency factor: 1\r\n"
    "DTMF & CTCSS threshold level: 0.05\r\n"
    "DTMF delay (100 - 1000 ms): 240\r\n"
    "CTCSS active: 0xABFFFFFD, 0x0001DD2A\r\n"
    "Background color: 0,0,20\r\n"
    "Clipping warning color: 20,0,0\r\n"
    "Graph color: 30,35,60\r\n"
    "Tick mark color: 40,40,40\r\n"
    "Axis label color: 0,63,0\r\n"
    "Border color: 63,0,0\r\n"
    "Text color: 63,63,0\r\n"
    "Cursor upper color: 20,20,20\r\n"
    "Cursor lower color: 63,63,63\r\n";

}  // namespace test_support
