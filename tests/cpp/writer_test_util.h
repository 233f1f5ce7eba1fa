// An output entry that keeps every byte written to it, for tests of the part writers.
#pragma once

#include "writer/cancellable_output.h"

#include <expected>
#include <span>
#include <string>

namespace vorpane {

class StringEntry : public OutputEntry {
 public:
  std::string taken;
  std::expected<size_t, EntryWriteError> write(std::span<const char> bytes) override {
    taken.append(bytes.data(), bytes.size());
    return bytes.size();
  }
};

}  // namespace vorpane
