// Texts for error codes: DOS error numbers, registered codes 500..999, "Error #N" otherwise.
#pragma once

#include <cstdint>

void ClearErrorTexts();
void RegisterErrorText(uint16_t code, const char* text);
const char* ErrorText(uint16_t code);
