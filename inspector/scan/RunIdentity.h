// Which run a file is of, as its JSON chunks say: the chip (its id and
// revision) from the chip information, the board (serial number, firmware,
// readout clock) from the board information, and the run (its number,
// start time and mode) from the run information. A member the file does
// not give, or gives as another type, stays empty.
#ifndef MORVEN_RUNIDENTITY_H
#define MORVEN_RUNIDENTITY_H

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace morven {

struct RunIdentity {
  std::optional<std::string> chip;      // chip information "id"
  std::optional<std::string> revision;  // chip information "revision"
  std::optional<std::string> board;     // board information "serial"
  std::optional<std::string> firmware;  // board information "firmware"
  std::optional<double> clockMhz;       // board information "clock_mhz"
  std::optional<uint64_t> run;          // run information "run"
  std::optional<std::string> start;     // run information "start"
  std::optional<std::string> mode;      // run information "mode"

  bool empty() const { return *this == RunIdentity(); }
  bool operator==(const RunIdentity&) const = default;
  // Takes what the payload of a JSON chunk of the given type (its type
  // field, MVHDR_CHUNKTYPE_MASK) says; other chunks say nothing.
  void learn(uint64_t chunkType, const nlohmann::json& payload);
};

}  // namespace morven

#endif  // MORVEN_RUNIDENTITY_H
