/*
 * Writes an output file by first writing a hidden temporary file in the same directory and then
 * renaming it over the target, so the target holds either its old contents or the complete new
 * ones. writeTextFile is a plain writer, and writeRunPicture goes through replaceFile only for a
 * followed run.
 */
#include "report/ReplaceFile.h"

#include "report/CounterImage.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace morven {

bool replaceFile(const std::string& path, std::string& error,
                 const std::function<bool(const std::string&, std::string&)>& write) {
  // In the same directory (a rename does not cross file systems), hidden,
  // and of this process alone.
  const size_t slash = path.rfind('/');
  // For "out/run.png" in process 1234, dir is "out/", base is "run.png" and tmp is
  // "out/.run.png.1234.tmp".
  const std::string dir = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string tmp = dir + "." + base + "." + std::to_string(::getpid()) + ".tmp";
  // The writer fills error itself. Its partial temporary file is removed so that no hidden
  // leftovers pile up.
  if (!write(tmp, error)) {
    std::remove(tmp.c_str());
    return false;
  }
  // On a failed rename the target is left as it was and the temporary file is removed.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    error = std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
  }
  return true;
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // errno is saved before fclose can change it. A short fwrite reports its own errno; otherwise
  // the error comes from fclose.
  const int writeErrno = errno;
  if (std::fclose(f) != 0 || !written) {
    error = std::strerror(written ? errno : writeErrno);
    return false;
  }
  return true;
}

std::string writeRunPicture(const RunSettings& s, const uint64_t* counters,
                            const std::string& path) {
  // Without follow the PNG goes straight to its path.
  if (!s.follow) return writeCounterImage(counters, path);
  std::string error;
  bool pngFailed = false;
  const bool written = replaceFile(path, error, [&](const std::string& tmp, std::string& e) {
    e = writeCounterImage(counters, tmp);
    pngFailed = !e.empty();
    return e.empty();
  });
  if (written) return "";
  // A PNG writer failure already carries its own message. A rename failure gets the prefix and
  // path.
  return pngFailed ? error : "PNG error: " + path + ": " + error;
}

}  // namespace morven
