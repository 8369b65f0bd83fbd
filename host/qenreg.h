// Host installation lookup (qenreg).
#ifndef TARNIX_HOST_QENREG_H
#define TARNIX_HOST_QENREG_H

// Writes the directory registered under `key` ("SystemCacheDir") into
// `buffer` of `size` characters. Non-zero when written; 0 when the key is
// not set or the text does not fit.
int QenRegGetInstallDir(const char* key, char* buffer, int size);

#endif  // TARNIX_HOST_QENREG_H
