// The parallel floor: writes a finished tree, read into memory first, into a
// new folder with N threads, each file as an unnamed file linked into place,
// as the build places its files. Prints the seconds the writing took.
// Usage: pavimero_parallel_floor FROM TO THREADS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace pavimero {

namespace fs = std::filesystem;

namespace {

struct File {
  std::string path;  // relative
  std::string bytes;
};

bool place(const fs::path& to, const File& file) {
  fs::path target = to / file.path;
  int fd = ::open(target.parent_path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  bool ok =
      ::write(fd, file.bytes.data(), file.bytes.size()) == static_cast<ssize_t>(file.bytes.size());
  std::string self = "/proc/self/fd/" + std::to_string(fd);
  ok = ok && ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0;
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: pavimero_parallel_floor FROM TO THREADS\n");
    return 2;
  }
  fs::path from = argv[1];
  fs::path to = argv[2];
  std::size_t threads = std::stoul(argv[3]);
  std::vector<File> files;
  std::vector<fs::path> folders;
  for (const auto& e : fs::recursive_directory_iterator(from)) {
    fs::path relative = fs::relative(e.path(), from);
    if (e.is_directory()) {
      folders.push_back(relative);
    } else if (e.is_regular_file()) {
      std::ifstream in(e.path(), std::ios::binary);
      files.push_back({relative.string(), std::string(std::istreambuf_iterator<char>(in), {})});
    }
  }
  auto start = std::chrono::steady_clock::now();
  fs::create_directories(to);
  for (const fs::path& folder : folders) fs::create_directories(to / folder);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (std::size_t t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::size_t i; (i = next++) < files.size();) {
        if (!place(to, files[i])) ok = false;
      }
    });
  }
  for (std::thread& w : workers) w.join();
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%.6f\n", seconds);
  return ok ? 0 : 1;
}

}  // namespace pavimero

int main(int argc, char** argv) { return pavimero::run(argc, argv); }
