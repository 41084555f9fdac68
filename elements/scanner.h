#pragma once

#include <cstddef>
#include <ostream>

#include "elements/element_table.h"
#include "elements/text_file.h"

namespace elemsift::elements {

struct scan_options {
  unsigned threads = 0;         // 0: default_threads()
  // How much input one thread takes at a time; 0: chosen by size, and small on one thread.
  std::size_t chunk_bytes = 0;
};

// Finds every valid element set in `input` and returns them in input order. A three-line window
// slides down the input one line read at a time until it holds a name line followed by a
// matching line 1 and line 2; such a set takes its three lines out of the window's way. Each
// valid set's name line is echoed on `out`; a set whose checksum fails is reported there and
// dropped; all other text is passed over without a word.
element_table scan_input(text_buffer input, std::ostream& out, const scan_options& options = {});

}  // namespace elemsift::elements
