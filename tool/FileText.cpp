// Reading a whole input file into memory in one piece.
#include "tool/FileText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tool/ReadError.h"

namespace tarnix::tool {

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
