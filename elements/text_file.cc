/*
 * Copies bytes into storage of its own and applies the text-mode rules either at once, in the
 * constructor, or later, when apply_text_mode() finds the flag that pending_copy() set.
 */
#include "elements/text_file.h"

#include <cstring>

#include "elements/text_mode.h"

namespace elemsift::elements {

text_buffer::text_buffer(std::string_view raw) : data_(allocate_text_storage(raw.size())) {
  if (!raw.empty()) std::memcpy(data_.get(), raw.data(), raw.size());
  size_ = elements::apply_text_mode(data_.get(), raw.size());
}

text_buffer text_buffer::pending_copy(std::string_view raw) {
  text_storage data = allocate_text_storage(raw.size());
  if (!raw.empty()) std::memcpy(data.get(), raw.data(), raw.size());
  return text_buffer(std::move(data), raw.size(), true);
}

void text_buffer::apply_text_mode() {
  if (!pending_) return;
  const text_mode_marks marks = find_text_mode_marks(data_.get(), size_);
  // The storage needs to be writable only if a carriage return must go; a cut at Ctrl-Z merely
  // lowers size_.
  if (marks.first_cr < marks.size && !make_text_writable(data_)) {
    // The bytes cannot be written where they are: the rules are applied to a copy.
    text_storage copy = allocate_text_storage(marks.size);
    std::memcpy(copy.get(), data_.get(), marks.size);
    data_ = std::move(copy);
  }
  size_ = drop_carriage_returns(data_.get(), marks);
  pending_ = false;
}

}  // namespace elemsift::elements
