// The editor's only way to change a parameter: begin a gesture, set normalized values, end it.
#pragma once

#include <string_view>

namespace pfw {

// The framework forwards each call to the host and to the audio thread. Called on the GUI thread.
class Gestures {
 public:
  virtual ~Gestures() = default;
  virtual void begin(std::string_view id) = 0;
  virtual void set_normalized(std::string_view id, double normalized) = 0;
  virtual void end(std::string_view id) = 0;

  // One complete gesture: begin, set, end.
  void gesture(std::string_view id, double normalized) {
    begin(id);
    set_normalized(id, normalized);
    end(id);
  }
};

}  // namespace pfw
