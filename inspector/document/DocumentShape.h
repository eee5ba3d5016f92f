// The shape of a statistics document as its reader parses it
// (BoundedJson.h): where its lists stand and how long they can be in a
// document a run wrote.
#ifndef MORVEN_DOCUMENTSHAPE_H
#define MORVEN_DOCUMENTSHAPE_H

#include <cstddef>
#include <cstdint>

#include "document/BoundedJson.h"
#include "format/MorvenFormat.h"
#include "scan/PacketTally.h"
#include "scan/RunTime.h"

namespace morven {

// Where the lists of a statistics document stand and how long they can be
// in a document a run wrote; a row of a list of rows is kept up to a few
// entries past its length, for its reader's message. The file list and
// the hits per data chunk have no bound of their own (a run reads any
// number of files, of any number of chunks): their entries are handed
// over as they are read and kept in the merge's own, smaller form.
inline constexpr size_t ROW = 8;
inline constexpr JsonShape DOCUMENT_SHAPE[] = {
    {"", false},
    {"format", false},
    {"settings", false},
    {"files", true, SIZE_MAX, "files"},
    {"files[]", false},
    {"files[].errors", true, 1024, "errors"},
    {"files[].errors[]", false},
    {"files[].run", false},
    {"statistics", false},
    {"statistics.types", true, VX7_TYPE_CODES, "type bytes"},
    {"statistics.types[]", false},
    {"statistics.toa", false},
    {"statistics.toa.counts", true, VX7_TOA_VALUES, "ToA values"},
    {"statistics.toa.counts[]", true, ROW, "entries"},
    {"statistics.toa.histogram", false},
    {"statistics.toa.histogram.counts", true, VX7_TOA_VALUES, "bins"},
    {"statistics.hits", true, VX7_PIXEL_INDEXES, "pixels"},
    {"statistics.hits[]", true, ROW, "entries"},
    {"statistics.chunk_counts", true, 256, "chunk types"},
    {"statistics.chunk_counts[]", false},
    {"statistics.image", false},
    {"statistics.tot", false},
    {"statistics.tot.counts", true, TOT_COUNTERS, "ToT values"},
    {"statistics.tot.counts[]", true, ROW, "entries"},
    {"statistics.pc", false},
    {"statistics.pc.counts", true, PC_COUNTERS, "count bins"},
    {"statistics.pc.counts[]", true, ROW, "entries"},
    {"statistics.idle", false},
    {"statistics.frame_hits", true, VX7_PIXEL_INDEXES, "pixels"},
    {"statistics.frame_hits[]", true, ROW, "entries"},
    {"statistics.chunk_hits", true, SIZE_MAX, "files"},
    {"statistics.chunk_hits[]", true, SIZE_MAX, "data chunks"},
    {"statistics.quick_look", false},
    {"statistics.quick_look.errors", true, 16, "errors"},
    {"statistics.time", true, SIZE_MAX, "files"},
    {"statistics.time[]", false},
    {"statistics.time[].bottom", false},
    {"statistics.time[].bottom.rate", false},
    {"statistics.time[].bottom.rate.counts", true, RATE_BINS, "bins"},
    {"statistics.time[].top", false},
    {"statistics.time[].top.rate", false},
    {"statistics.time[].top.rate.counts", true, RATE_BINS, "bins"},
    {"statistics.time[].shutter_hits", false},
    {"statistics.time[].shutter_hits.counts", true, SHUTTER_BINS, "bins"},
    {"statistics.time[].problems", true, MAX_TIMER_PROBLEMS, "problems"},
    {"statistics.time[].problems[]", false},
};
}  // namespace morven

#endif  // MORVEN_DOCUMENTSHAPE_H
