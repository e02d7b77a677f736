// How the text export cuts its work: helper threads for long lists, short
// pieces on the calling thread otherwise. Set by tests to force each way on and
// off (base/tunable.h); the file is the same whichever way it was made.
#pragma once

#include "base/tunable.h"

namespace ds::tuning {

// Lists of more rows than this are formatted by helper threads, chunk by chunk;
// below, threads save less than they cost.
inline constinit tunable<long> export_helpers_from{65536};
// Rows a helper formats at a time.
inline constinit tunable<long> export_chunk_rows{2048};
// Rows formatted at a time on the calling thread (and handed to a stream).
inline constinit tunable<long> export_piece_rows{256};
// Rows whose cells are read from the grid column by column at once.
inline constinit tunable<long> export_batch_rows{512};

}  // namespace ds::tuning
