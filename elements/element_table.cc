/*
 * Passes the table's records to the name sort together with the input their offsets index.
 */
#include "elements/element_table.h"

#include "elements/name_sort.h"

namespace elemsift::elements {

bool element_table::sorts_before(std::size_t a, std::size_t b) const {
  // Names alike in their first sixteen bytes may need the input to tell them apart.
  return elements::sorts_before(sets_[a], sets_[b], input_.view().data());
}

void element_table::sort_by_name(unsigned threads) {
  sort_sets_by_name(sets_, count_, input_.view().data(), threads);
}

std::unique_ptr<set_order> element_table::start_sort_by_name(unsigned threads) {
  return elements::start_sort_by_name(sets_, count_, input_.view().data(), threads);
}

}  // namespace elemsift::elements
