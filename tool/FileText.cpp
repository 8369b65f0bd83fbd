// Reading a whole input file into memory in one piece.
#include "tool/FileText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "tool/ReadError.h"

namespace tarnix::tool {
namespace {

void AdviseHugePages(void* memory, std::size_t size) {
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<std::uintptr_t>(memory);
  const std::uintptr_t first = (begin + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t last = (begin + size) & ~(kHugePage - 1);
  if (last > first) ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
}

}  // namespace

std::string LoadFileText(const std::string& path, std::size_t padding) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ReadError(path, "", std::string("cannot open: ") + std::strerror(errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    throw ReadError(path, "", "not a regular file");
  }
  std::string text;
  std::size_t size = static_cast<std::size_t>(info.st_size);
  // Offer a large text's memory to the kernel for huge pages before it is
  // first touched: a few faults for a 40 MB project instead of 10,000.
  text.reserve(size + padding);
  AdviseHugePages(text.data(), text.capacity());
  // Zero-filled padding stays allocated (and initialised) after the resize.
  text.resize(size + padding);
  std::size_t done = 0;
  while (true) {
    if (done == text.size()) text.resize(text.size() * 2 + 4096);  // the file grew
    ssize_t got = ::read(fd, text.data() + done, text.size() - done);
    if (got < 0) {
      if (errno == EINTR) continue;
      int saved = errno;
      ::close(fd);
      throw ReadError(path, "", std::string("cannot read: ") + std::strerror(saved));
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (text.size() < done + padding) text.resize(done + padding);
  std::memset(text.data() + done, 0, padding);
  text.resize(done);
  return text;
}

}  // namespace tarnix::tool
