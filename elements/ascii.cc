/*
 * Makes the uppercase copy by folding it in place, byte by byte, through fold_ascii.
 */
#include "elements/ascii.h"

#include <algorithm>

namespace elemsift::elements {

std::string to_upper_ascii(std::string_view text) {
  std::string upper(text);
  std::transform(upper.begin(), upper.end(), upper.begin(), fold_ascii);
  return upper;
}

}  // namespace elemsift::elements
