#include "follow/FollowRun.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "report/ReplaceFile.h"

namespace morven {

FollowSettings followSettings(const RunSettings& s, DataInspector& inspector,
                              std::function<void(int)> page, const uint64_t& problems,
                              std::function<void()> snapshot) {
  FollowSettings f;
  f.idleSeconds = s.idleSeconds;
  f.intervalSeconds = s.intervalSeconds;
  const std::string image = isStatisticsRun(s) ? imageFileName(s) : std::string();
  const int refresh = std::max(1, int(std::lround(s.intervalSeconds)));
  f.tick = [&s, &inspector, page, &problems, image, refresh, snapshot] {
    // A snapshot that cannot be written now may be written at the next
    // tick; the run's end writes (and reports) the last one.
    if (!image.empty()) (void)writeRunPicture(s, inspector.tallies().pixels.get(), image);
    if (page) page(refresh);
    if (snapshot) snapshot();
    if (s.progress != nullptr) {
      s.progress->counts(inspector.stream().delivered(), problems);
      s.progress->at(inspector.walker().fileSize());
    }
  };
  return f;
}

}  // namespace morven
