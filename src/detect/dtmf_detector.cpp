#include "src/detect/dtmf_detector.h"

const int16_t DtmfBins[8] = {18, 20, 22, 24, 31, 34, 37, 42};
const char DtmfKeys[16] = {'1', '2', '3', 'A', '4', '5', '6', 'B', '7', '8', '9', 'C', '*', '0', '#', 'D'};
int16_t DtmfPresent[8];
int16_t dtmf_in_tone = 0;
int16_t last_detected = -1;
char dtmf_number[DTMF_NUMBER_SIZE];
int16_t dtmf_number_pos = 0;
