/*
 * Reads a run's identity out of the JSON payloads of chunks. The masked chunk type decides which
 * keys are read. Each key is taken only when it is present with the expected JSON type, so a later
 * chunk overwrites just the members it gives and leaves the rest as they were.
 */
#include "scan/RunIdentity.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "format/MorvenFormat.h"

namespace morven {

namespace {

using nlohmann::json;

// A missing key, or one that is not a string, leaves into as it was, including any value set by an
// earlier chunk.
void text(const json& payload, const char* key, std::optional<std::string>& into) {
  const auto it = payload.find(key);
  if (it != payload.end() && it->is_string()) into = it->get<std::string>();
}

}  // namespace

void RunIdentity::learn(uint64_t chunkType, const json& payload) {
  if (!payload.is_object()) return;
  switch (chunkType & MVHDR_CHUNKTYPE_MASK) {
    case MVHDR_CHIPINFO:
      text(payload, "id", chip);
      text(payload, "revision", revision);
      break;
    case MVHDR_BOARDINFO: {
      text(payload, "serial", board);
      text(payload, "firmware", firmware);
      const auto clock = payload.find("clock_mhz");
      // A clock is a positive number of MHz.
      if (clock != payload.end() && clock->is_number() && clock->get<double>() > 0 &&
          std::isfinite(clock->get<double>())) {
        clockMhz = clock->get<double>();
      }
      break;
    }
    case MVHDR_RUNINFO: {
      const auto number = payload.find("run");
      // Only an unsigned JSON integer is taken, so a negative or fractional run number leaves run
      // unset.
      if (number != payload.end() && number->is_number_unsigned()) run = number->get<uint64_t>();
      text(payload, "start", start);
      text(payload, "mode", mode);
      break;
    }
    default:
      break;
  }
}

}  // namespace morven
