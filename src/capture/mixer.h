#pragma once
// Mixer input levels of the Sound Blaster Pro and Sound Blaster 16.
#include <cstdint>

constexpr int16_t MIXER_LINE = 0;
constexpr int16_t MIXER_CD = 1;
constexpr int16_t MIXER_MIC = 2;

extern int16_t mic_level;
extern int16_t ext_level;
extern int16_t cd_level;

// One mixer register, selected at sb_base + 4 and accessed at sb_base + 5.
uint8_t mixer_read(uint8_t reg);
void mixer_write(uint8_t reg, uint8_t value);

void mixer_set_master(int16_t level);
void mixer_set_fm(int16_t level);
void sbpro_mixer_read_levels();
void sbpro_mixer_set(int16_t which, int16_t level);
void sb16_mixer_read_levels();
void sb16_mixer_set(int16_t which, int16_t level);
