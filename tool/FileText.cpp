// Reading a whole input file into memory in one piece.
#include "tool/FileText.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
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

// Opens `path` for reading and fills `info`; throws ReadError unless it is
// a regular file that could be opened. The open does not block: opening a
// FIFO for reading waits for a writer, and a device may wait for a carrier,
// so anything that is not a regular file is refused after an open that
// returns at once (and before any read).
int OpenRegularFile(const std::string& path, struct stat& info) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) throw ReadError(path, "", std::string("cannot open: ") + std::strerror(errno));
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const bool fifo = S_ISFIFO(info.st_mode);
    ::close(fd);
    throw ReadError(path, "", fifo ? "not a regular file (a pipe)" : "not a regular file");
  }
  // Reads of a regular file never block anyway; clear the flag all the same.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

std::string LoadFileText(const std::string& path, std::size_t padding) {
  struct stat info {};
  int fd = OpenRegularFile(path, info);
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

FileReader::FileReader(const std::string& path) : path_(path) {
  struct stat info {};
  fd_ = OpenRegularFile(path, info);
  size_ = static_cast<std::size_t>(info.st_size);
}

FileReader::~FileReader() { ::close(fd_); }

void FileReader::ReadAt(std::size_t offset, std::size_t count, char* out) const {
  while (count > 0) {
    ssize_t got = ::pread(fd_, out, count, static_cast<off_t>(offset));
    if (got < 0) {
      if (errno == EINTR) continue;
      throw ReadError(path_, "", std::string("cannot read: ") + std::strerror(errno));
    }
    if (got == 0) throw ReadError(path_, "", "the file changed while it was read");
    out += got;
    offset += static_cast<std::size_t>(got);
    count -= static_cast<std::size_t>(got);
  }
}

namespace {

// The file whose mapping is live, for the SIGBUS message (one at a time).
char g_mappedPath[4096];
struct sigaction g_previousBus {};

void OnBusError(int) {
  // Only async-signal-safe calls here.
  constexpr char kPrefix[] = "tarnix: ";
  constexpr char kSuffix[] = ": the file changed while it was read\n";
  (void)!::write(STDERR_FILENO, kPrefix, sizeof kPrefix - 1);
  (void)!::write(STDERR_FILENO, g_mappedPath, std::strlen(g_mappedPath));
  (void)!::write(STDERR_FILENO, kSuffix, sizeof kSuffix - 1);
  ::_exit(2);
}

}  // namespace

MappedFile::MappedFile(const std::string& path, std::size_t padding, bool populate) {
  struct stat info {};
  int fd = OpenRegularFile(path, info);
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  size_ = static_cast<std::size_t>(info.st_size);
  const std::size_t filePages = (size_ + page - 1) / page * page;
  mapped_ = (size_ + padding + page - 1) / page * page;
  // Zero pages for the whole range, then the file over its start: the
  // bytes after the end of the file are always readable zeros.
  void* area = ::mmap(nullptr, mapped_, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (area == MAP_FAILED) {
    int saved = errno;
    ::close(fd);
    throw ReadError(path, "", std::string("cannot read: ") + std::strerror(saved));
  }
  if (filePages > 0 &&
      ::mmap(area, filePages, PROT_READ, MAP_PRIVATE | MAP_FIXED | (populate ? MAP_POPULATE : 0),
             fd, 0) == MAP_FAILED) {
    int saved = errno;
    ::munmap(area, mapped_);
    ::close(fd);
    throw ReadError(path, "", std::string("cannot read: ") + std::strerror(saved));
  }
  ::close(fd);
  data_ = static_cast<char*>(area);
  padding_ = mapped_ - size_;
  std::size_t shown = std::min(path.size(), sizeof g_mappedPath - 1);
  std::memcpy(g_mappedPath, path.data(), shown);
  g_mappedPath[shown] = '\0';
  struct sigaction action {};
  action.sa_handler = OnBusError;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGBUS, &action, &g_previousBus);
}

void MappedFile::Drop(std::size_t from, std::size_t to) const {
  const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  const std::size_t first = (from + page - 1) / page * page,
                    last = std::min(to, size_) / page * page;
  if (data_ && last > first) ::madvise(data_ + first, last - first, MADV_DONTNEED);
}

void MappedFile::Release() {
  if (!data_) return;
  ::sigaction(SIGBUS, &g_previousBus, nullptr);
  ::munmap(data_, mapped_);
  data_ = nullptr;
  size_ = 0;
}

MappedFile::~MappedFile() { Release(); }

}  // namespace tarnix::tool
