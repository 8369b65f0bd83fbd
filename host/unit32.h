// Host units of measure (unit32).
#ifndef TARNIX_HOST_UNIT32_H
#define TARNIX_HOST_UNIT32_H

// Non-zero when the units library is open.
int units_is_open();
int units_open();
int units_close();
// The host's unit system: 0 inch-pound, 1 metric.
int units_get_unit_type();
// Converts `input` from `fromUnits` to `toUnits` into `output` (callers may
// pass the same variable for both). `message` receives a diagnostic
// (kOvTextSize characters, or 256 where the caller says so); `options` is
// always "" and `mode` always "b". Non-zero on success; on failure `output`
// receives `input` unchanged.
int units_adjust(const char* fromUnits, const char* toUnits, double input, double& output,
                 char* message, const char* options, const char* mode);

#endif  // TARNIX_HOST_UNIT32_H
