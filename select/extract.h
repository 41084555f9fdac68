#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <ostream>
#include <string_view>

#include "elements/element_table.h"
#include "select/name_index.h"

namespace elemsift::select {

// Writes to `keps`, for each request line of `names` in turn, the first set in sorted order
// whose name line equals it, and reports each request on `out` as found or not found. Lines that
// do not begin with an ASCII letter or digit are no requests and are passed over. `table` need
// not be sorted: the index finds the same sets either way. Returns the number of sets written, or
// nullopt when a set to write no longer passes its checks (the input changed under the run; see
// write_sets()).
std::optional<std::size_t> extract_requested(std::string_view names,
                                             const elements::element_table& table,
                                             std::ostream& keps, std::ostream& out);

// The same, with `index`, built from `table`, in the place of the index built at its start (null:
// built there): a caller builds it ahead while it does something else. The index is given back
// once every request is answered. Where more than one CPU may be used, the sets found are
// gathered and written while later requests are looked up.
std::optional<std::size_t> extract_requested(std::string_view names,
                                             const elements::element_table& table,
                                             std::unique_ptr<const name_index> index,
                                             std::ostream& keps, std::ostream& out);

}  // namespace elemsift::select
