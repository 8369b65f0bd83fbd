// Helpers shared by the fuzz targets.
#ifndef TARNIX_FUZZ_FUZZSUPPORT_H
#define TARNIX_FUZZ_FUZZSUPPORT_H

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tarnix::fuzz {

// A new scratch folder for one fuzzing process, in memory (/dev/shm) when
// there is no TMPDIR, so that database files cost no disk writes.
// `prefix` names it, e.g. "tarnix-fuzz". Aborts when none can be made.
inline std::string MakeScratchFolder(const char* prefix) {
  std::string base = "/dev/shm";
  if (const char* tmp = std::getenv("TMPDIR")) base = tmp;
  std::error_code error;
  if (!std::filesystem::is_directory(base, error)) base = "/tmp";
  std::string pattern = base + "/" + prefix + "-XXXXXX";
  if (!mkdtemp(pattern.data())) {
    std::perror("mkdtemp");
    std::abort();
  }
  return pattern;
}

}  // namespace tarnix::fuzz

#endif  // TARNIX_FUZZ_FUZZSUPPORT_H
