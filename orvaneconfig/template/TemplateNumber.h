// Numbers in template files: attributes are hostile text until checked.
#pragma once

// True with *out set when text is one whole decimal number within [lo, hi] (blanks around
// it allowed); anything else (null, empty, "12abc", out of range) is false, *out untouched.
bool ParseTemplateNumber(const char* text, long long lo, long long hi, long long* out);
