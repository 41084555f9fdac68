#include "elements/text_file.h"

#include <cstring>

#include "elements/text_mode.h"

namespace elemsift::elements {

text_buffer::text_buffer(std::string_view raw) : data_(allocate_text_storage(raw.size())) {
  if (!raw.empty()) std::memcpy(data_.get(), raw.data(), raw.size());
  size_ = apply_text_mode(data_.get(), raw.size());
}

}  // namespace elemsift::elements
