// What a plug-in's parameter set gives the framework: its ordered parameter list and the
// persisted non-parameter fields of the saved state.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "pfw/param.hpp"

namespace pfw {

// One entry of a parameter list: the full id, the parameter and its group (module path, "" for
// the top level, nested groups joined by "/").
struct ParamEntry {
  std::string id;
  Param* param = nullptr;
  std::string group;
};

// Persisted fields: key to JSON text.
using PersistedFields = std::map<std::string, std::string>;

class Params {
 public:
  virtual ~Params() = default;
  // The parameters in the order the host sees them. The pointers live as long as the set.
  virtual std::vector<ParamEntry> parameter_list() = 0;
  virtual PersistedFields serialize_persisted_fields() const = 0;
  // Fields whose text does not have the expected shape are ignored and keep their value.
  virtual void deserialize_persisted_fields(const PersistedFields& fields) = 0;
};

}  // namespace pfw
