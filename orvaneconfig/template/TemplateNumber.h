// Numbers in template files: attributes are hostile text until checked.
#pragma once

// True with *out set when text is one whole decimal number within [lo, hi] (blanks around
// it allowed); anything else (null, empty, "12abc", out of range) is false, *out untouched.
bool ParseTemplateNumber(const char* text, long long lo, long long hi, long long* out);

// The leading decimal number of text (blanks and one sign allowed before it), as a user
// types it into a number box: "2048abc" is 2048, text without digits 0; a number beyond
// the int range gives the nearest bound.
int LeadingTemplateNumber(const char* text);
