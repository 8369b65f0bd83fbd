// Host utilities (Util32): number parsing and message output.
#ifndef TARNIX_HOST_UTIL32_H
#define TARNIX_HOST_UTIL32_H

// Both answer 0 when the whole text parsed as a finite number into `value`,
// non-zero otherwise (then `value` is left unchanged).
int convert_to_double(const char* text, double& value);
int convert_todouble(const char* text, double& value);

// Formats like printf and shows the text to the user.
int m_printf(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif  // TARNIX_HOST_UTIL32_H
